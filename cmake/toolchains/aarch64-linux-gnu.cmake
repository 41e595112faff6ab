# Cross build for 64-bit Arm Linux with Debian's cross toolchain
# (g++-aarch64-linux-gnu); the tests run under user-mode emulation
# (qemu-user-static), so ctest works on an x86-64 machine.
#
#   cmake -S . -B build/aarch64 -G Ninja \
#     --toolchain cmake/toolchains/aarch64-linux-gnu.cmake \
#     -DVANTRA_GTEST_SOURCE_DIR=/usr/src/googletest
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VANTRA_TARGET_ROOT /usr/aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Debian's cross compiler finds the target's headers and libraries under
# VANTRA_TARGET_ROOT by itself; a --sysroot would point it elsewhere. Only
# CMake's own searches need to be kept inside the target's tree. APPEND, so
# that a consumer can add its own staging prefix with -DCMAKE_FIND_ROOT_PATH.
list(APPEND CMAKE_FIND_ROOT_PATH "${VANTRA_TARGET_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator loads the target's dynamic loader and libraries from there too.
find_program(VANTRA_QEMU qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VANTRA_QEMU}" -L "${VANTRA_TARGET_ROOT}")
