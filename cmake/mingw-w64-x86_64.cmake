# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (mingw-w64-common.cmake). Programs
# need nothing beside them but KERNEL32 and msvcrt; tests run under wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

find_program(QUELMOR_WINE NAMES wine wine64)
if(QUELMOR_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUELMOR_WINE})
endif()
