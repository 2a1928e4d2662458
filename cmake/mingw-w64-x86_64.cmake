# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix-thread variant: the
# win32-thread one has no std::thread or std::mutex). Programs are linked statically, so they
# need nothing beside them but KERNEL32 and msvcrt; tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUELMOR_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUELMOR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUELMOR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUELMOR_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUELMOR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(QUELMOR_WINE NAMES wine wine64)
if(QUELMOR_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUELMOR_WINE})
endif()
