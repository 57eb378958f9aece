# CMake toolchain file: 64-bit Windows with Debian's MinGW-w64 cross compiler (POSIX threads
# variant, package g++-mingw-w64-x86-64-posix).
#   cmake -S . -B build-win --toolchain cmake/MinGW-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
# The libraries the Windows build needs beyond the compiler's own come from inside the build
# folder (GLEW: cmake/GlewWindows.cmake) or are header-only (tools/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FX_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${FX_MINGW_TRIPLET}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${FX_MINGW_TRIPLET}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${FX_MINGW_TRIPLET}-windres)
find_program(CMAKE_AR NAMES ${FX_MINGW_TRIPLET}-gcc-ar-posix ${FX_MINGW_TRIPLET}-ar)
find_program(CMAKE_RANLIB NAMES ${FX_MINGW_TRIPLET}-gcc-ranlib-posix ${FX_MINGW_TRIPLET}-ranlib)
find_program(CMAKE_OBJDUMP NAMES ${FX_MINGW_TRIPLET}-objdump)

# Search the cross sysroot only: nothing of the Linux system's libraries or CMake packages.
set(CMAKE_FIND_ROOT_PATH /usr/${FX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every binary carries its C and C++ runtime and winpthread inside: no libstdc++-6.dll,
# libgcc_s_seh-1.dll or libwinpthread-1.dll next to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
