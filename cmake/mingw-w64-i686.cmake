# Cross-compiles for 32-bit Windows, XP SP3 and later, with Debian's MinGW-w64 (the posix-thread
# variant, as for 64-bit). Programs are linked statically and marked for subsystem and OS
# version 5.01, so that Windows XP SP3 loads them; the headers offer no function newer than XP,
# and scripts/build-windows.sh checks the programs' imports against tests/windows/imports-x86.txt.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QUELMOR_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QUELMOR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUELMOR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUELMOR_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUELMOR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--major-subsystem-version,5 \
-Wl,--minor-subsystem-version,1 -Wl,--major-os-version,5 -Wl,--minor-os-version,1")
set(QUELMOR_WIN32_WINNT 0x0501 CACHE STRING "_WIN32_WINNT of the Windows build")
