# Debian packages of the two libraries: for each, a runtime package with the
# shared library (lib<name><soversion>) and a -dev package with the headers,
# the CMake package, the pkg-config file and the .so link.
#
# The libraries carry different versions and a CPack run gives one version to
# every package it makes, so each library has a CPack configuration of its own:
#   cpack --config CPackConfig-hwmath.cmake
#   cpack --config CPackConfig-cancelmath.cmake
# Configure with -DCMAKE_INSTALL_PREFIX=/usr, so that GNUInstallDirs picks the
# multiarch library directory (lib/x86_64-linux-gnu).

set(VANTRA_PACKAGE_MAINTAINER "Morvek Vantra maintainers <vantra@morvek.example>"
  CACHE STRING "Maintainer field of the Debian packages")
# The date of the release in the packages' changelogs (RFC 5322 form); fixed
# so that the packages are reproducible.
set(VANTRA_PACKAGE_DATE "Tue, 22 Dec 2026 12:00:00 +0000")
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

# Only the per-library configurations below may be packaged.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/CPackLibraryCheck.cmake")
file(WRITE "${CPACK_PROJECT_CONFIG_FILE}" [[
if(NOT DEFINED VANTRA_PACKAGE_LIBRARY)
  message(FATAL_ERROR "Package one library at a time, each has its own version: "
    "cpack --config CPackConfig-hwmath.cmake, cpack --config CPackConfig-cancelmath.cmake")
endif()
]])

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

  # Every package carries its copyright and changelog, as Debian requires.
  set(VANTRA_PACKAGE_VERSION ${version})
  set(packages ${runtime_package} ${development_package})
  set(components ${runtime} ${development})
  foreach(package component IN ZIP_LISTS packages components)
    set(VANTRA_PACKAGE_NAME ${package})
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
  endforeach()

  file(WRITE "${PROJECT_BINARY_DIR}/CPackConfig-${library}.cmake"
    "# Debian packages of ${library} ${version}: ${runtime_package}, ${development_package}.\n"
    "include(\"${PROJECT_BINARY_DIR}/CPackConfig.cmake\")\n"
    "set(VANTRA_PACKAGE_LIBRARY ${library})\n"
    "set(CPACK_PACKAGE_NAME ${library})\n"
    "set(CPACK_PACKAGE_VERSION ${version})\n"
    "set(CPACK_COMPONENTS_ALL ${runtime} ${development})\n")
endforeach()

include(CPack)
