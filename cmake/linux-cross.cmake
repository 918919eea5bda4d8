# Cross-compiles for Linux on another processor, LAUNCHER_ARCH (Debian's
# name: arm64, armhf, i386, ppc64el, riscv64, s390x), with Debian's cross
# tool chain (g++-<triplet>) and its glibc in /usr/<triplet>. The programs
# run under qemu-user: the tests' own through CMAKE_CROSSCOMPILING_EMULATOR,
# and those they start (the launcher, its child) through the kernel's
# binfmt_misc handlers for qemu (scripts/install-deps.sh registers them),
# which find the C library by QEMU_LD_PREFIX.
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
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LAUNCHER_QEMU} -L /usr/${LAUNCHER_GNU_TRIPLET})
  # For every test: what the tests start runs through binfmt_misc.
  set(LAUNCHER_TARGET_ENVIRONMENT QEMU_LD_PREFIX=/usr/${LAUNCHER_GNU_TRIPLET})
endif()
