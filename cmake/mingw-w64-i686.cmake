# Cross-compiles for 32-bit Windows, XP SP3 and later, with Debian's MinGW-w64
# (mingw-w64-common.cmake). Programs are marked for subsystem and OS version 5.01, so that
# Windows XP SP3 loads them; the headers offer no function newer than XP, and
# scripts/build-windows.sh checks the programs' imports against tests/windows/imports-x86.txt.
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,--major-subsystem-version,5 \
-Wl,--minor-subsystem-version,1 -Wl,--major-os-version,5 -Wl,--minor-os-version,1")
set(QUELMOR_WIN32_WINNT 0x0501 CACHE STRING "_WIN32_WINNT of the Windows build")

# Tests run under the 32-bit wine that scripts/wine32.sh makes (qemu-i386 through binfmt_misc).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine32-run.sh)
