# The ABI of one built library, read by libabigail from its debug information,
# and the version it belongs to:
#   cmake -DMODE=check|write -DABIDW=... -DABIDIFF=... -DLIBRARY=<.so> -DBASELINE=<.abi>
#         -DCURRENT=<.abi in the build tree> -DSOURCE_DIR=<source tree>
#         -DNAME=<library> -DVERSION=<its version> -DHEADERS=<its public include directory>
#         -P AbiCompare.cmake
# Beside each baseline <name>.abi lies <name>.version: the library's version
# and a digest of its public headers, without their comments, when the
# baseline was written. check fails on any difference from the baseline,
# additions included, and when the version or the headers are not those of
# the baseline; write replaces the baseline, but refuses an interface that
# changes while the version stays the same (unless VANTRA_ABI_SAME_VERSION=1,
# for a version that is not yet released). Both want a CHANGELOG.md section
# that names the version.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  set(status ${status} PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

# The public headers as the compiler sees them: comments and layout left out,
# so that a documentation fix is no change of interface.
function(header_digest directory out)
  file(GLOB_RECURSE headers RELATIVE "${directory}" "${directory}/*.h")
  list(SORT headers)
  set(text "")
  foreach(header IN LISTS headers)
    file(READ "${directory}/${header}" content)
    string(REGEX REPLACE "//[^\n]*" "" content "${content}")
    string(REGEX REPLACE "[ \t\r\n]+" " " content "${content}")
    string(APPEND text "${header}:${content}\n")
  endforeach()
  string(SHA256 digest "${text}")
  set(${out} "${digest}" PARENT_SCOPE)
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

cmake_path(GET LIBRARY FILENAME file_name)
cmake_path(REPLACE_EXTENSION BASELINE LAST_ONLY .version OUTPUT_VARIABLE version_file)
header_digest("${HEADERS}" digest)
set(record "version ${VERSION}\nheaders ${digest}\n")

# What the baseline records: its version and header digest, empty when absent.
set(baseline_version "")
set(baseline_digest "")
if(EXISTS "${version_file}")
  file(STRINGS "${version_file}" lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^version (.+)$")
      set(baseline_version "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^headers (.+)$")
      set(baseline_digest "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()

# A version is only released with a changelog section that names it.
file(READ "${SOURCE_DIR}/CHANGELOG.md" changelog)
string(REPLACE "." "\\." version_pattern "${VERSION}")
if(NOT changelog MATCHES "\n## \\[[^]\n]*${NAME} ${version_pattern}[],]")
  message(FATAL_ERROR "CHANGELOG.md has no section for ${NAME} ${VERSION}: add one "
    "(## [${NAME} ${VERSION}] - date) with what changed since the last version")
endif()

set(abi_changed OFF)
if(EXISTS "${BASELINE}")
  run("${ABIDIFF}" "${BASELINE}" "${CURRENT}")
  if(NOT status EQUAL 0)
    set(abi_changed ON)
    set(abi_difference "${output}")
  endif()
endif()

if(MODE STREQUAL "write")
  if(baseline_version STREQUAL VERSION AND (abi_changed OR NOT baseline_digest STREQUAL digest)
      AND NOT "$ENV{VANTRA_ABI_SAME_VERSION}" STREQUAL "1")
    message(FATAL_ERROR "The interface of ${NAME} changes, but its version stays ${VERSION}: "
      "raise it in ${NAME}/CMakeLists.txt (project VERSION; the minor number for an addition, "
      "the major one for a removal or change) and give the new version a CHANGELOG.md section. "
      "Only while ${VERSION} is not yet released may its baseline be rewritten: "
      "VANTRA_ABI_SAME_VERSION=1")
  endif()
  file(COPY_FILE "${CURRENT}" "${BASELINE}")
  file(WRITE "${version_file}" "${record}")
  message(STATUS "${BASELINE}: the ABI of ${file_name} ${VERSION}")
  return()
endif()

if(NOT EXISTS "${BASELINE}")
  message(FATAL_ERROR "no ABI baseline ${BASELINE}: write it with the target abi-baseline")
endif()
set(rewrite "A deliberate change raises the version and commits the new baseline with it: "
  "cmake --build build/default --target abi-baseline")
if(abi_changed)
  message(FATAL_ERROR "${file_name} differs from its ABI baseline ${BASELINE}:\n"
    "${abi_difference}\n${rewrite}")
endif()
if(NOT baseline_version STREQUAL VERSION)
  message(FATAL_ERROR "${NAME} is version ${VERSION}, its ABI baseline that of "
    "'${baseline_version}' (${version_file}). ${rewrite}")
endif()
if(NOT baseline_digest STREQUAL digest)
  message(FATAL_ERROR "The public headers of ${NAME} (${HEADERS}) are not those of its "
    "baseline ${version_file}, version ${VERSION}. ${rewrite}")
endif()
message(STATUS "${file_name}: the ABI and headers of ${NAME} ${VERSION}")
