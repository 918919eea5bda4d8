# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 x86-64 toolchain.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Cross-compiled test programs run under Wine, in a 64-bit prefix, by its
# 64-bit loader, which starts them itself: `wine` would start each from a
# 32-bit program of Wine's own.
find_program(LAUNCHER_WINE64_LOADER wine64
             HINTS /usr/lib/wine /usr/lib64/wine /usr/lib/x86_64-linux-gnu/wine)
if(LAUNCHER_WINE64_LOADER)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LAUNCHER_WINE64_LOADER})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
