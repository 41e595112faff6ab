# Installs the build into a staging prefix, then builds and runs a consumer
# that finds the libraries through their CMake packages and through pkg-config.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${status}): ${command}")
  endif()
endfunction()

set(prefix "${WORK_DIR}/prefix")
set(consumer "${WORK_DIR}/consumer")
file(REMOVE_RECURSE "${WORK_DIR}")

# A cross-built consumer uses the same toolchain, may look for packages in the
# staging prefix besides the target's own tree, and runs under the emulator.
set(cross)
if(TOOLCHAIN)
  set(cross "--toolchain" "${TOOLCHAIN}" "-DCMAKE_FIND_ROOT_PATH=${prefix}")
endif()
string(REPLACE "|" ";" emulator "${EMULATOR}")

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
# The .pc files name the install's own prefix, as a plain absolute path that
# pkg-config can compare with its system directories.
file(GLOB pc_files "${prefix}/*/pkgconfig/*.pc" "${prefix}/lib/*/pkgconfig/*.pc")
if(NOT pc_files)
  message(FATAL_ERROR "no .pc file installed below ${prefix}")
endif()
foreach(pc IN LISTS pc_files)
  file(STRINGS "${pc}" line REGEX "^prefix=")
  if(NOT line STREQUAL "prefix=${prefix}")
    message(FATAL_ERROR "${pc}: ${line}, not prefix=${prefix}")
  endif()
endforeach()
run("${CMAKE_COMMAND}" -S "${CONSUMER_DIR}" -B "${consumer}" -G "${GENERATOR}"
  ${cross} "-DCMAKE_PREFIX_PATH=${prefix}"
  "-DCMAKE_CXX_COMPILER=${CXX}"
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run("${CMAKE_COMMAND}" --build "${consumer}")
run(${emulator} "${consumer}/consumer_cmake")
run(${emulator} "${consumer}/consumer_pkgconfig")
