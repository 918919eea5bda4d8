# The static executable for any Linux (the static presets): GCC over musl's
# headers and libraries (musl-tools, musl-dev:<arch>), as musl-gcc does for
# C. musl comes with no C++ library, and the launcher needs none: it is
# compiled without exceptions, run-time types or guarded statics, and linked
# with the C library and GCC's support alone, so that a use of the C++
# library fails to link rather than bring in one built for glibc.
#
# LAUNCHER_ARCH names the processor (Debian's name; this machine's when it
# is not given): another one's build uses its cross tool chain, and its
# programs run under qemu-user as cmake/linux-cross.cmake says. Where
# Debian has no musl for the processor (riscv64), the C library linked in
# is the cross tool chain's glibc, statically, with the same rules.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LAUNCHER_ARCH)
include(${CMAKE_CURRENT_LIST_DIR}/linux-processors.cmake)
if(NOT LAUNCHER_ARCH)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE LAUNCHER_HOST_ARCH
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  launcher_linux_processor("${LAUNCHER_HOST_ARCH}")
  set(CMAKE_CXX_COMPILER g++)
  set(LAUNCHER_HEADERS_ROOT /usr/include)
  set(LAUNCHER_ASM_HEADERS /usr/include/${LAUNCHER_GNU_TRIPLET}/asm)
else()
  launcher_linux_processor("${LAUNCHER_ARCH}")
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR ${LAUNCHER_MACHINE})
  set(CMAKE_CXX_COMPILER ${LAUNCHER_GNU_TRIPLET}-g++)
  set(LAUNCHER_HEADERS_ROOT /usr/${LAUNCHER_GNU_TRIPLET}/include)
  set(LAUNCHER_ASM_HEADERS ${LAUNCHER_HEADERS_ROOT}/asm)
  if(LAUNCHER_QEMU)
    # Static programs: qemu needs no C library for them.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${LAUNCHER_QEMU})
  endif()
endif()

if(LAUNCHER_MUSL_TRIPLET)
  set(LAUNCHER_MUSL_SPECS /usr/lib/${LAUNCHER_MUSL_TRIPLET}/musl-gcc.specs)
  if(NOT EXISTS ${LAUNCHER_MUSL_SPECS})
    message(FATAL_ERROR "No ${LAUNCHER_MUSL_SPECS}: the static build needs musl-tools, or "
      "musl-dev:${LAUNCHER_ARCH} for another processor (scripts/install-deps.sh)")
  endif()

  # musl's headers leave the kernel's own (linux/, asm/) to the system, as
  # glibc's do: those of linux-libc-dev (or its cross package), alone, in a
  # folder of the build's.
  set(LAUNCHER_KERNEL_HEADERS ${CMAKE_BINARY_DIR}/kernel-headers)
  foreach(pair "linux:${LAUNCHER_HEADERS_ROOT}/linux"
               "asm-generic:${LAUNCHER_HEADERS_ROOT}/asm-generic" "asm:${LAUNCHER_ASM_HEADERS}")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 target)
    if(NOT EXISTS ${LAUNCHER_KERNEL_HEADERS}/${name})
      file(MAKE_DIRECTORY ${LAUNCHER_KERNEL_HEADERS})
      file(CREATE_LINK ${target} ${LAUNCHER_KERNEL_HEADERS}/${name} SYMBOLIC)
    endif()
  endforeach()
  set(LAUNCHER_LIBC_FLAGS "-specs ${LAUNCHER_MUSL_SPECS} -idirafter ${LAUNCHER_KERNEL_HEADERS}")
else()
  set(LAUNCHER_LIBC_FLAGS "")
endif()

set(CMAKE_CXX_FLAGS_INIT "${LAUNCHER_LIBC_FLAGS} -nostdinc++ -fno-exceptions -fno-rtti \
-fno-threadsafe-statics")
# Stripped (-s), and no path of the machine it was built on: the executable
# ships as built and as the tests ran it (a static C library's objects
# carry their own build's paths in their debug information).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nodefaultlibs -s")
set(CMAKE_CXX_STANDARD_LIBRARIES "-Wl,--start-group -lc -lgcc -lgcc_eh -Wl,--end-group"
    CACHE STRING "The libraries every program links: the C library and GCC's support")
