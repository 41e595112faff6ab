# The ABI of one built library, read by libabigail from its debug information:
#   cmake -DMODE=check|write -DABIDW=... -DABIDIFF=... -DLIBRARY=<.so> -DBASELINE=<.abi>
#         -DCURRENT=<.abi in the build tree> -DSOURCE_DIR=<source tree> -P AbiCompare.cmake
# check fails on any difference from the baseline, additions included; write
# replaces the baseline with the library's ABI.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  set(status ${status} PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

# Only what the exported functions reach, without locations or build paths,
# with type ids from hashes: the file changes only when the ABI does.
run("${ABIDW}" --exported-interfaces-only --no-corpus-path --no-comp-dir-path --no-show-locs
  --type-id-style hash --out-file "${CURRENT}" "${LIBRARY}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "abidw failed on ${LIBRARY}:\n${output}")
endif()
file(READ "${CURRENT}" abi)
if(NOT abi MATCHES "<abi-instr")
  message(FATAL_ERROR "${LIBRARY} has no debug information: build it as RelWithDebInfo or Debug")
endif()
string(REPLACE "path='${SOURCE_DIR}/" "path='" abi "${abi}")
file(WRITE "${CURRENT}" "${abi}")

cmake_path(GET LIBRARY FILENAME name)
if(MODE STREQUAL "write")
  file(COPY_FILE "${CURRENT}" "${BASELINE}")
  message(STATUS "${BASELINE}: the ABI of ${name}")
  return()
endif()
if(NOT EXISTS "${BASELINE}")
  message(FATAL_ERROR "no ABI baseline ${BASELINE}: write it with the target abi-baseline")
endif()
run("${ABIDIFF}" "${BASELINE}" "${CURRENT}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${name} differs from its ABI baseline ${BASELINE} (abidiff ${status}):\n"
    "${output}\nA deliberate change commits the new baseline with it: "
    "cmake --build build/default --target abi-baseline")
endif()
message(STATUS "${name}: the ABI of ${BASELINE}")
