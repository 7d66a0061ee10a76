# i386 (ILP32) host build with clang: the fuzz build (libFuzzer is clang's). The same libraries as the
# GCC build (Debian's i386 packages, GCC's i386 C++ library).
include("${CMAKE_CURRENT_LIST_DIR}/toolchain-i386.cmake")
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_ASM_COMPILER clang)
