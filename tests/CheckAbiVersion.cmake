# The ABI baseline ties the interface to the version: on a scratch baseline
# written from this build, a changed public header must fail the check, and a
# baseline rewritten for it must be refused while the version stays the same
# or has no changelog section; a new version with its section is written.
#   cmake -DABI_COMPARE=<AbiCompare.cmake> -DABIDW=... -DABIDIFF=... -DLIBRARY=<.so>
#         -DSOURCE_DIR=<source tree> -DNAME=<name>
#         -DVERSION=<its version> -DHEADERS=<its include directory> -DWORK_DIR=<dir>
#         -P CheckAbiVersion.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/source" "${WORK_DIR}/abi")
file(COPY "${HEADERS}/" DESTINATION "${WORK_DIR}/include")
set(scratch "${WORK_DIR}/abi/lib${NAME}.abi")
file(READ "${SOURCE_DIR}/CHANGELOG.md" changelog)
file(WRITE "${WORK_DIR}/source/CHANGELOG.md" "${changelog}")

# Runs AbiCompare; expects it to pass, or to fail with `expected` in its output.
function(compare mode version expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DMODE=${mode} "-DABIDW=${ABIDW}" "-DABIDIFF=${ABIDIFF}"
      "-DLIBRARY=${LIBRARY}" "-DBASELINE=${scratch}" "-DCURRENT=${WORK_DIR}/current.abi"
      "-DSOURCE_DIR=${WORK_DIR}/source" -DNAME=${NAME} -DVERSION=${version}
      "-DHEADERS=${WORK_DIR}/include" -P "${ABI_COMPARE}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \n]+" " " output "${output}")
  if(expected STREQUAL "")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${mode} ${version} should pass:\n${output}")
    endif()
  elseif(status EQUAL 0 OR NOT output MATCHES "${expected}")
    message(FATAL_ERROR "${mode} ${version} should fail with '${expected}':\n${output}")
  endif()
endfunction()

compare(write ${VERSION} "")
compare(check ${VERSION} "")
# A comment is no change of interface.
file(APPEND "${WORK_DIR}/include/${NAME}/Export.h" "// reworded\n")
compare(check ${VERSION} "")
# A declaration is.
file(APPEND "${WORK_DIR}/include/${NAME}/Export.h" "inline int Added() { return 1; }\n")
compare(check ${VERSION} "are not those of its baseline")
compare(write ${VERSION} "changes, but its version stays ${VERSION}")
string(REGEX REPLACE "^([0-9]+)\\.([0-9]+)\\..*$" "\\1" major "${VERSION}")
string(REGEX REPLACE "^([0-9]+)\\.([0-9]+)\\..*$" "\\2" minor "${VERSION}")
math(EXPR minor "${minor} + 1")
set(next "${major}.${minor}.0.0")
compare(write ${next} "CHANGELOG.md has no section for ${NAME} ${next}")
compare(check ${next} "CHANGELOG.md has no section for ${NAME} ${next}")
file(WRITE "${WORK_DIR}/source/CHANGELOG.md" "# Changelog\n\n## [${NAME} ${next}] - 2027-01-01\n")
compare(check ${next} "its ABI baseline that of '${VERSION}'")
compare(write ${next} "")
compare(check ${next} "")
message(STATUS "${NAME}: a new interface needs a new version and its changelog section")
