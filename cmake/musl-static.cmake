# The static executable for any Linux (the static preset): GCC over musl's
# headers and libraries (musl-tools), as musl-gcc does for C. musl comes
# with no C++ library, and the launcher needs none: it is compiled without
# exceptions, run-time types or guarded statics, and linked with the C
# library and GCC's support alone, so that a use of the C++ library fails
# to link rather than bring in one built for glibc.
set(CMAKE_CXX_COMPILER g++)

set(LAUNCHER_MUSL_SPECS /usr/lib/x86_64-linux-musl/musl-gcc.specs)
if(NOT EXISTS ${LAUNCHER_MUSL_SPECS})
  message(FATAL_ERROR "No ${LAUNCHER_MUSL_SPECS}: the static build needs musl-tools")
endif()

# musl's headers leave the kernel's own (linux/, asm/) to the system, as
# glibc's do: those of linux-libc-dev, alone, in a folder of the build's.
set(LAUNCHER_KERNEL_HEADERS ${CMAKE_BINARY_DIR}/kernel-headers)
foreach(pair "linux:/usr/include/linux" "asm-generic:/usr/include/asm-generic"
             "asm:/usr/include/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/asm")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 target)
  if(NOT EXISTS ${LAUNCHER_KERNEL_HEADERS}/${name})
    file(MAKE_DIRECTORY ${LAUNCHER_KERNEL_HEADERS})
    file(CREATE_LINK ${target} ${LAUNCHER_KERNEL_HEADERS}/${name} SYMBOLIC)
  endif()
endforeach()

set(CMAKE_CXX_FLAGS_INIT "-specs ${LAUNCHER_MUSL_SPECS} -idirafter ${LAUNCHER_KERNEL_HEADERS} \
-nostdinc++ -fno-exceptions -fno-rtti -fno-threadsafe-statics")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nodefaultlibs")
set(CMAKE_CXX_STANDARD_LIBRARIES "-Wl,--start-group -lc -lgcc -lgcc_eh -Wl,--end-group"
    CACHE STRING "The libraries every program links: musl's C library and GCC's support")

