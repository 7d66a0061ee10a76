# i386 (ILP32) host build with clang: the fuzz build (libFuzzer is clang's). The same libraries as the
# GCC build (Debian's i386 packages, GCC's i386 C++ library). The compiler is Debian's clang-14, the one
# scripts/install-deps.sh installs: that package provides clang-14 and clang++-14, not clang and clang++.
include("${CMAKE_CURRENT_LIST_DIR}/toolchain-i386.cmake")
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_ASM_COMPILER clang-14)
