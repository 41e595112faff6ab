# Debian packages of the two libraries: for each, a runtime package with the
# shared library (lib<name><soversion>) and a -dev package with the headers,
# the CMake package, the pkg-config file and the .so link.
#
# The libraries carry different versions and a CPack run gives one version to
# every package it makes, so each library has a CPack configuration of its own:
#   cpack --config CPackConfig-hwmath.cmake
#   cpack --config CPackConfig-cancelmath.cmake
# and, with VANTRA_PYTHON, the Python module's package python3-vantra:
#   cpack --config CPackConfig-python.cmake
# Configure with -DCMAKE_INSTALL_PREFIX=/usr, so that GNUInstallDirs picks the
# multiarch library directory (lib/x86_64-linux-gnu).

set(VANTRA_PACKAGE_MAINTAINER "Morvek Vantra maintainers <vantra@morvek.example>"
  CACHE STRING "Maintainer field of the Debian packages")
# The date of the release in the packages' changelogs (RFC 5322 form); fixed
# so that the packages are reproducible.
set(VANTRA_PACKAGE_DATE "Fri, 25 Dec 2026 12:00:00 +0000")
set(VANTRA_PACKAGE_LIBRARIES hwmath cancelmath)

# The extended descriptions, one element a line of at most 78 characters.
set(hwmath_PACKAGE_ABOUT
  "hwmath gives instrument measurement software the gain imbalance and"
  "quadrature skew of an I/Q pair from three power readings, a least-squares"
  "complex FIR filter fitted to sampled frequency-response points, and an ICMP"
  "echo check of whether a host is reachable.")
set(cancelmath_PACKAGE_ABOUT
  "cancelmath gives instrument measurement software the phase and power"
  "settings of a two-probe cancellation procedure, from power readings in dB.")
set(VANTRA_PACKAGE_COMMON
  ""
  "Every result is IEEE 754 double arithmetic in a fixed order of operations,"
  "so the same inputs give the same bits from every build. Nothing is kept"
  "between calls, and every function may be called from any number of threads"
  "at once."
  "")
set(VANTRA_PACKAGE_RUNTIME "This package contains the shared library.")
set(VANTRA_PACKAGE_DEVELOPMENT
  "This package contains the C++ headers, the CMake package and the pkg-config"
  "file needed to build programs that use @library@.")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VENDOR "Morvek")
set(CPACK_PACKAGE_CONTACT "${VANTRA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_POST_BUILD_SCRIPTS "${VANTRA_CMAKE_DIR}/debian/DropLdconfigScripts.cmake")

# Only the per-library configurations below may be packaged.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/CPackLibraryCheck.cmake")
file(WRITE "${CPACK_PROJECT_CONFIG_FILE}" [[
if(NOT DEFINED VANTRA_PACKAGE_LIBRARY)
  message(FATAL_ERROR "Package one library at a time, each has its own version: "
    "cpack --config CPackConfig-hwmath.cmake, cpack --config CPackConfig-cancelmath.cmake")
endif()
]])

# vantra_package_documents(<package> <component> <version>)
# Every package carries its copyright and changelog, as Debian requires, and
# its lintian overrides if it has any.
function(vantra_package_documents package component version)
  set(VANTRA_PACKAGE_NAME ${package})
  set(VANTRA_PACKAGE_VERSION ${version})
  set(doc "${PROJECT_BINARY_DIR}/debian/${package}")
  configure_file("${VANTRA_CMAKE_DIR}/debian/changelog.in" "${doc}/changelog" @ONLY)
  execute_process(COMMAND gzip -9nc "${doc}/changelog" OUTPUT_FILE "${doc}/changelog.gz"
    COMMAND_ERROR_IS_FATAL ANY)
  install(FILES "${VANTRA_CMAKE_DIR}/debian/copyright" "${doc}/changelog.gz"
    DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}"
    COMPONENT ${component} EXCLUDE_FROM_ALL)
  set(overrides "${VANTRA_CMAKE_DIR}/debian/${package}.lintian-overrides")
  if(EXISTS "${overrides}")
    install(FILES "${overrides}" RENAME ${package}
      DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides"
      COMPONENT ${component} EXCLUDE_FROM_ALL)
  endif()
endfunction()

# vantra_package_guides(<package> <component>)
# The README, the guides and the examples, for the packages that a program's
# author installs.
function(vantra_package_guides package component)
  set(doc "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}")
  install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION "${doc}"
    COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs/" DESTINATION "${doc}/docs"
    COMPONENT ${component} EXCLUDE_FROM_ALL FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/examples/" DESTINATION "${doc}/examples"
    COMPONENT ${component} EXCLUDE_FROM_ALL
    FILES_MATCHING PATTERN "*.cpp" PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
endfunction()

foreach(library IN LISTS VANTRA_PACKAGE_LIBRARIES)
  get_target_property(version ${library} VERSION)
  get_target_property(soversion ${library} SOVERSION)
  get_target_property(summary ${library} VANTRA_DESCRIPTION)
  string(TOUPPER "${library}" upper)
  set(runtime ${library}_runtime)
  set(development ${library}_development)
  set(runtime_package lib${library}${soversion})
  set(development_package lib${library}-dev)
  list(JOIN ${library}_PACKAGE_ABOUT "\n" about)
  list(JOIN VANTRA_PACKAGE_COMMON "\n" common)
  list(JOIN VANTRA_PACKAGE_RUNTIME "\n" runtime_contents)
  list(JOIN VANTRA_PACKAGE_DEVELOPMENT "\n" development_contents)
  string(CONFIGURE "${development_contents}" development_contents @ONLY)

  set(CPACK_DEBIAN_${upper}_RUNTIME_PACKAGE_NAME ${runtime_package})
  set(CPACK_DEBIAN_${upper}_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_${upper}_RUNTIME_DESCRIPTION
    "${summary}\n${about}\n${common}\n${runtime_contents}")
  set(CPACK_DEBIAN_${upper}_DEVELOPMENT_PACKAGE_NAME ${development_package})
  set(CPACK_DEBIAN_${upper}_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_${upper}_DEVELOPMENT_DESCRIPTION
    "development files for the ${library} library\n${about}\n${common}\n${development_contents}")
  set(CPACK_COMPONENT_${upper}_DEVELOPMENT_DEPENDS ${runtime})
  # The runtime package's ldconfig call comes from a trigger, not a script.
  set(CPACK_DEBIAN_${upper}_RUNTIME_PACKAGE_CONTROL_EXTRA
    "${VANTRA_CMAKE_DIR}/debian/triggers")

  set(packages ${runtime_package} ${development_package})
  set(components ${runtime} ${development})
  foreach(package component IN ZIP_LISTS packages components)
    vantra_package_documents(${package} ${component} ${version})
  endforeach()
  vantra_package_guides(${development_package} ${development})

  file(WRITE "${PROJECT_BINARY_DIR}/CPackConfig-${library}.cmake"
    "# Debian packages of ${library} ${version}: ${runtime_package}, ${development_package}.\n"
    "include(\"${PROJECT_BINARY_DIR}/CPackConfig.cmake\")\n"
    "set(VANTRA_PACKAGE_LIBRARY ${library})\n"
    "set(CPACK_PACKAGE_NAME ${library})\n"
    "set(CPACK_PACKAGE_VERSION ${version})\n"
    "set(CPACK_COMPONENTS_ALL ${runtime} ${development})\n")
endforeach()

# The Python module, when it is built: python3-vantra, with hwmath's version.
# Its shared library dependencies come from dpkg-shlibdeps, except those on
# the two libraries of this build, which it cannot know.
if(TARGET vantra_python)
  get_target_property(version hwmath VERSION)
  set(package python3-vantra)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(depends)
  foreach(library IN LISTS VANTRA_PACKAGE_LIBRARIES)
    get_target_property(directory ${library} BINARY_DIR)
    list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${directory}")
    get_target_property(library_version ${library} VERSION)
    get_target_property(soversion ${library} SOVERSION)
    list(APPEND depends "lib${library}${soversion} (>= ${library_version})")
  endforeach()
  get_target_property(python vantra_python VANTRA_PYTHON_VERSION)
  list(GET python 0 major)
  list(GET python 1 minor)
  math(EXPR next_minor "${minor} + 1")
  list(APPEND depends python3-numpy "python3 (>= ${major}.${minor}~)"
    "python3 (<< ${major}.${next_minor})")
  list(JOIN depends ", " CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS)
  list(JOIN VANTRA_PACKAGE_COMMON "\n" common)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "Python module of the hwmath and cancelmath libraries\n"
    "The module vantra gives Python the classes IPMath and IPUtilities of hwmath\n"
    "and NPRIP of cancelmath, with their static functions under their C++ names.\n"
    "It calls the shared libraries, so its results are theirs to the bit.\n${common}")
  string(REPLACE ";" "" CPACK_DEBIAN_PYTHON_DESCRIPTION "${CPACK_DEBIAN_PYTHON_DESCRIPTION}")

  vantra_package_documents(${package} python ${version})
  vantra_package_guides(${package} python)

  file(WRITE "${PROJECT_BINARY_DIR}/CPackConfig-python.cmake"
    "# Debian package of the Python module ${version}: ${package}.\n"
    "include(\"${PROJECT_BINARY_DIR}/CPackConfig.cmake\")\n"
    "set(VANTRA_PACKAGE_LIBRARY python)\n"
    "set(CPACK_PACKAGE_NAME ${package})\n"
    "set(CPACK_PACKAGE_VERSION ${version})\n"
    "set(CPACK_COMPONENTS_ALL python)\n")
endif()

include(CPack)
