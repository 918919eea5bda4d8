# Cross-compiles for Linux on another processor, LAUNCHER_ARCH (Debian's
# name: arm64, armhf, i386, ppc64el, riscv64, s390x), with Debian's cross
# tool chain (g++-<triplet>) and its glibc in /usr/<triplet>. The programs
# run under qemu-user: the tests' own through CMAKE_CROSSCOMPILING_EMULATOR,
# and those they start (the launcher, its child) through the kernel's
# binfmt_misc handlers for qemu (scripts/install-deps.sh registers them).
# They take the architecture's own C and C++ libraries where those are
# installed (libc6:<arch>, libstdc++6:<arch>, in /lib/<triplet> as on such
# a machine), otherwise the cross tool chain's, through QEMU_LD_PREFIX: not
# both, since that prefix finds the loader in /usr/<triplet> but the C
# library in /lib/<triplet> first, and a loader of one glibc build with
# the C library of another hangs at a program's first thread.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LAUNCHER_ARCH)
include(${CMAKE_CURRENT_LIST_DIR}/linux-processors.cmake)
launcher_linux_processor("${LAUNCHER_ARCH}")

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${LAUNCHER_MACHINE})
set(CMAKE_CXX_COMPILER ${LAUNCHER_GNU_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${LAUNCHER_GNU_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

if(LAUNCHER_QEMU)
  execute_process(COMMAND dpkg-query -W -f "\${db:Status-Status} " libc6:${LAUNCHER_ARCH}
                          libstdc++6:${LAUNCHER_ARCH}
                  OUTPUT_VARIABLE LAUNCHER_TARGET_LIBRARIES ERROR_QUIET)
  if(LAUNCHER_TARGET_LIBRARIES STREQUAL "installed installed ")
    set(CMAKE_CROSSCOMPILING_EMULATOR ${LAUNCHER_QEMU})
  elseif(LAUNCHER_TARGET_LIBRARIES MATCHES "^installed")
    message(FATAL_ERROR "libc6:${LAUNCHER_ARCH} is installed but not libstdc++6:${LAUNCHER_ARCH}: "
      "install it (scripts/install-deps.sh), or remove libc6:${LAUNCHER_ARCH}")
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${LAUNCHER_QEMU} -L /usr/${LAUNCHER_GNU_TRIPLET})
    # For every test: what the tests start runs through binfmt_misc.
    set(LAUNCHER_TARGET_ENVIRONMENT QEMU_LD_PREFIX=/usr/${LAUNCHER_GNU_TRIPLET})
  endif()
endif()
