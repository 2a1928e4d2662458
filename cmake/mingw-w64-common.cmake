# What both Windows toolchains share: Debian's MinGW-w64 compilers of the posix-thread variant
# (the win32-thread one has no std::thread or std::mutex) for the processor the including file
# sets in CMAKE_SYSTEM_PROCESSOR, and the search for libraries and headers in that target's root
# only. Programs are linked statically.
set(CMAKE_SYSTEM_NAME Windows)

set(QUELMOR_MINGW_TRIPLET ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${QUELMOR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUELMOR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUELMOR_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUELMOR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
