# Build rules shared by every target of the project.
set(VANTRA_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")

# Results are fixed to the last bit by the order of operations, so no target
# may let the compiler fuse a multiply-add or reassociate a sum.
add_library(vantra_flags INTERFACE)
target_compile_options(vantra_flags INTERFACE
  -ffp-contract=off -fno-fast-math
  -Wall -Wextra -Wpedantic)

# vantra_add_test(<name> SOURCES <files...> LIBRARIES <targets...> [PROPERTIES <ctest properties...>])
# A GoogleTest executable whose cases CTest runs one by one, with the shared
# test support (tests/support). Cases keep their own names; parameter bytes
# would only clutter them.
function(vantra_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;PROPERTIES")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} vantra_test_support vantra_flags GTest::gtest
    GTest::gtest_main)
  if(arg_PROPERTIES)
    set(properties PROPERTIES ${arg_PROPERTIES})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES ${properties})
endfunction()

# vantra_shared_library(<target> DESCRIPTION <text> SOURCES <files...>
#                       HEADERS <public headers...> LIBRARIES <internal targets...>)
# A deliverable: a shared library whose full version is the calling project's
# and whose soname is its major number, exporting only what <target>.map lets
# through, installed with its public headers from include/.
function(vantra_shared_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION" "SOURCES;HEADERS;LIBRARIES")
  add_library(${target} SHARED ${arg_SOURCES})
  add_library(${target}::${target} ALIAS ${target})
  vantra_version_header(${target})
  target_sources(${target} PUBLIC FILE_SET HEADERS
    BASE_DIRS include "${CMAKE_CURRENT_BINARY_DIR}/include"
    FILES ${arg_HEADERS} "${CMAKE_CURRENT_BINARY_DIR}/include/${target}/Version.h")
  # The public headers use std::span: a consumer that sets no standard of its
  # own gets C++20 from the target.
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} vantra_flags)
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    VANTRA_DESCRIPTION "${arg_DESCRIPTION}")
  vantra_export_only(${target} "${CMAKE_CURRENT_SOURCE_DIR}/${target}.map")
  vantra_install_library(${target})
endfunction()

# vantra_version_header(<target>)
# Writes include/<target>/Version.h in the binary directory: the calling
# project's version as macros, so that the version has one source. The
# combined number keeps two decimal digits for each part after the major.
function(vantra_version_header target)
  string(TOUPPER "${target}" VANTRA_VERSION_PREFIX)
  foreach(part MINOR PATCH TWEAK)
    if(PROJECT_VERSION_${part} GREATER 99)
      message(FATAL_ERROR "${target} ${PROJECT_VERSION}: the ${part} number must stay below 100")
    endif()
  endforeach()
  math(EXPR VANTRA_VERSION_NUMBER "${PROJECT_VERSION_MAJOR} * 1000000 + \
    ${PROJECT_VERSION_MINOR} * 10000 + ${PROJECT_VERSION_PATCH} * 100 + ${PROJECT_VERSION_TWEAK}")
  set(VANTRA_LIBRARY "${target}")
  configure_file("${VANTRA_CMAKE_DIR}/Version.h.in"
    "${CMAKE_CURRENT_BINARY_DIR}/include/${target}/Version.h" @ONLY)
endfunction()

# vantra_install_library(<target>)
# Installs a shared library with its headers, a CMake config package with a
# version file, and a pkg-config file, all under GNUInstallDirs.
function(vantra_install_library target)
  include(CMakePackageConfigHelpers)
  set(config_dir "${CMAKE_INSTALL_LIBDIR}/cmake/${target}")
  # One runtime and one development component per library, so that each
  # library can be packaged on its own (cmake/Packaging.cmake).
  set(runtime ${target}_runtime)
  set(development ${target}_development)
  install(TARGETS ${target} EXPORT ${target}Targets
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
      COMPONENT ${runtime} NAMELINK_COMPONENT ${development}
    FILE_SET HEADERS DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT ${development})
  install(EXPORT ${target}Targets NAMESPACE ${target}:: DESTINATION "${config_dir}"
    COMPONENT ${development})

  set(VANTRA_PACKAGE "${target}")
  configure_package_config_file("${VANTRA_CMAKE_DIR}/PackageConfig.cmake.in"
    "${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake" INSTALL_DESTINATION "${config_dir}")
  write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/${target}ConfigVersion.cmake"
    VERSION "${${target}_VERSION}" COMPATIBILITY SameMajorVersion)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake"
    "${CMAKE_CURRENT_BINARY_DIR}/${target}ConfigVersion.cmake"
    DESTINATION "${config_dir}" COMPONENT ${development})

  # The .pc file is written when it is installed, with the prefix of that
  # install (cmake --install --prefix may differ from the configured one), so
  # that its paths are plain absolute ones: pkg-config then leaves out the
  # system directories, and never sees "pkgconfig/../../..".
  get_target_property(description ${target} VANTRA_DESCRIPTION)
  set(pc "${CMAKE_CURRENT_BINARY_DIR}/${target}.pc")
  install(CODE "
    string(REGEX REPLACE \"(.)/+$\" \"\\\\1\" VANTRA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(VANTRA_PACKAGE \"${target}\")
    set(VANTRA_PC_DESCRIPTION \"${description}\")
    set(VANTRA_PC_VERSION \"${${target}_VERSION}\")
    set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    configure_file(\"${VANTRA_CMAKE_DIR}/library.pc.in\" \"${pc}\" @ONLY)
    " COMPONENT ${development})
  install(FILES "${pc}" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT ${development})
endfunction()

# vantra_export_only(<target> <version-script>)
# Hidden visibility hides our own code; the version script also hides the
# standard library's template instantiations, which would otherwise leak out.
function(vantra_export_only target script)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}" "LINKER:--no-undefined")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
endfunction()
