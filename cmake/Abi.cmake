# The ABI of each shipped library against the baseline committed in abi/:
#   cmake --build build/default --target abi-check     fails on any difference, and
#                                                      on a version or public headers
#                                                      other than the baseline's
#   cmake --build build/default --target abi-baseline  writes abi/ from this build; it
#                                                      refuses a new interface under an
#                                                      old version
# The baselines come from the g++ build of the default preset, RelWithDebInfo:
# libabigail reads the types from the debug information.
find_program(VANTRA_ABIDW abidw)
find_program(VANTRA_ABIDIFF abidiff)
if(NOT VANTRA_ABIDW OR NOT VANTRA_ABIDIFF)
  message(STATUS "abidw or abidiff not found (abigail-tools): no ABI check")
  return()
endif()

add_custom_target(abi-check)
add_custom_target(abi-baseline)
foreach(library IN ITEMS hwmath cancelmath)
  foreach(mode IN ITEMS check baseline)
    set(script_mode ${mode})
    if(mode STREQUAL "baseline")
      set(script_mode write)
    endif()
    add_custom_target(abi-${mode}-${library}
      COMMAND "${CMAKE_COMMAND}" -DMODE=${script_mode} "-DABIDW=${VANTRA_ABIDW}"
        "-DABIDIFF=${VANTRA_ABIDIFF}" "-DLIBRARY=$<TARGET_FILE:${library}>"
        "-DBASELINE=${PROJECT_SOURCE_DIR}/abi/lib${library}.abi"
        "-DCURRENT=${PROJECT_BINARY_DIR}/abi/lib${library}.abi"
        "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" -DNAME=${library}
        "-DVERSION=$<TARGET_PROPERTY:${library},VERSION>"
        "-DHEADERS=$<TARGET_PROPERTY:${library},SOURCE_DIR>/include"
        -P "${VANTRA_CMAKE_DIR}/AbiCompare.cmake"
      DEPENDS ${library} VERBATIM)
    add_dependencies(abi-${mode} abi-${mode}-${library})
  endforeach()
endforeach()
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/abi")

# The check itself, on a scratch baseline of hwmath from this build, where
# libabigail can read one: debug information, this machine's, no sanitizer.
if(VANTRA_TESTS AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND NOT CMAKE_CROSSCOMPILING
    AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
  add_test(NAME abi_baseline_ties_the_interface_to_the_version
    COMMAND "${CMAKE_COMMAND}" -DABI_COMPARE=${VANTRA_CMAKE_DIR}/AbiCompare.cmake
      "-DABIDW=${VANTRA_ABIDW}" "-DABIDIFF=${VANTRA_ABIDIFF}" "-DLIBRARY=$<TARGET_FILE:hwmath>"
      "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
      -DNAME=hwmath "-DVERSION=$<TARGET_PROPERTY:hwmath,VERSION>"
      "-DHEADERS=$<TARGET_PROPERTY:hwmath,SOURCE_DIR>/include"
      "-DWORK_DIR=${PROJECT_BINARY_DIR}/abi/scratch"
      -P "${PROJECT_SOURCE_DIR}/tests/CheckAbiVersion.cmake")
endif()
