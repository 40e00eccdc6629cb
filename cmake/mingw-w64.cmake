# Cross-building for 64-bit Windows with Debian's MinGW-w64 (GCC, POSIX threads).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DSKYLOOM_WINDOWS_DEPS=<prefix made by tools/windows/build-deps.sh>
#
# Everything links statically (the C and C++ runtimes and winpthread too), so that the program is
# one .exe with no DLLs beside it, and build-time tools run under Wine without a DLL search path.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SKYLOOM_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${SKYLOOM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SKYLOOM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${SKYLOOM_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${SKYLOOM_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${SKYLOOM_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# The dependency prefix: from the command line, or from the environment (setup.sh sets it).
if(NOT SKYLOOM_WINDOWS_DEPS AND DEFINED ENV{SKYLOOM_WINDOWS_DEPS})
  set(SKYLOOM_WINDOWS_DEPS $ENV{SKYLOOM_WINDOWS_DEPS})
endif()
set(SKYLOOM_WINDOWS_DEPS "${SKYLOOM_WINDOWS_DEPS}" CACHE PATH "Prefix of the cross-built dependencies")
# try_compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SKYLOOM_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${SKYLOOM_MINGW_TRIPLET} ${SKYLOOM_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Prefer the static archives over import libraries.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# pkg-config files of the cross-built libraries only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${SKYLOOM_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and build-time tools run the .exe files under Wine (its prefix: WINEPREFIX, see the script).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/windows/wine.sh)
