# Build rules shared by every target of the project.
set(VANTRA_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")

# Results are fixed to the last bit by the order of operations, so no target
# may let the compiler fuse a multiply-add or reassociate a sum.
add_library(vantra_flags INTERFACE)
target_compile_options(vantra_flags INTERFACE
  -ffp-contract=off -fno-fast-math
  -Wall -Wextra -Wpedantic)

# vantra_add_test(<name> SOURCES <files...> LIBRARIES <targets...> [PROPERTIES <ctest properties...>])
# A GoogleTest executable whose cases CTest runs one by one. Cases keep
# their own names; parameter bytes would only clutter them.
function(vantra_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;PROPERTIES")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} vantra_flags GTest::gtest GTest::gtest_main)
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
  target_sources(${target} PUBLIC FILE_SET HEADERS BASE_DIRS include FILES ${arg_HEADERS})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} vantra_flags)
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    VANTRA_DESCRIPTION "${arg_DESCRIPTION}")
  vantra_export_only(${target} "${CMAKE_CURRENT_SOURCE_DIR}/${target}.map")
  vantra_install_library(${target})
endfunction()

# vantra_install_library(<target> <export-name>)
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

  # The .pc file finds its prefix from where it lies, so a staged or relocated
  # install works as well as the configured prefix.
  file(RELATIVE_PATH VANTRA_PC_PREFIX "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  set(VANTRA_PC_VERSION "${${target}_VERSION}")
  get_target_property(VANTRA_PC_DESCRIPTION ${target} VANTRA_DESCRIPTION)
  configure_file("${VANTRA_CMAKE_DIR}/library.pc.in"
    "${CMAKE_CURRENT_BINARY_DIR}/${target}.pc" @ONLY)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/${target}.pc"
    DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT ${development})
endfunction()

# vantra_export_only(<target> <version-script>)
# Hidden visibility hides our own code; the version script also hides the
# standard library's template instantiations, which would otherwise leak out.
function(vantra_export_only target script)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}" "LINKER:--no-undefined")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
endfunction()
