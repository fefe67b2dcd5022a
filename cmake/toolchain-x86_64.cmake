# Cross-compiling for x86_64 Windows with MinGW-w64, posix thread model (std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Release builds of everything built with this file (dependencies included) are
# optimised for size, with every function and datum in a section of its own so
# that the linker's --gc-sections drops what the program never reaches. The few
# hot loops that must keep their speed ask for it themselves (the LZMA SDK in
# deps/CMakeLists.txt). The C libraries (libcurl, cJSON) use msvcrt's own
# printf and scanf: they parse and print only plain C89 forms, and MinGW's
# C99 engines would add about 40 KB to the setup.
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections -D__USE_MINGW_ANSI_STDIO=0")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "C flags of Release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "C++ flags of Release builds")
