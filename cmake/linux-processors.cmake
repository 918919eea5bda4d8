# The Linux processors the project builds for, by Debian's architecture
# name (LAUNCHER_ARCH): sets, in the caller's scope,
#   LAUNCHER_GNU_TRIPLET   the cross tool chain's prefix and its C library's
#                          folder, /usr/<triplet> (Debian's cross packages)
#   LAUNCHER_MACHINE       the machine's name as `uname -m` prints it there
#   LAUNCHER_QEMU          the qemu-user program that runs its programs here,
#                          empty where this x86-64 kernel runs them itself
#   LAUNCHER_MUSL_TRIPLET  musl's folder for it (musl-dev:<arch>), empty
#                          where Debian 12 has no musl for it
macro(launcher_linux_processor arch)
  set(LAUNCHER_QEMU "")
  set(LAUNCHER_MUSL_TRIPLET "")
  if("${arch}" STREQUAL "amd64")
    set(LAUNCHER_GNU_TRIPLET x86_64-linux-gnu)
    set(LAUNCHER_MACHINE x86_64)
    set(LAUNCHER_MUSL_TRIPLET x86_64-linux-musl)
  elseif("${arch}" STREQUAL "arm64")
    set(LAUNCHER_GNU_TRIPLET aarch64-linux-gnu)
    set(LAUNCHER_MACHINE aarch64)
    set(LAUNCHER_QEMU qemu-aarch64-static)
    set(LAUNCHER_MUSL_TRIPLET aarch64-linux-musl)
  elseif("${arch}" STREQUAL "armhf")
    set(LAUNCHER_GNU_TRIPLET arm-linux-gnueabihf)
    set(LAUNCHER_MACHINE armv7l)
    set(LAUNCHER_QEMU qemu-arm-static)
    set(LAUNCHER_MUSL_TRIPLET arm-linux-musleabihf)
  elseif("${arch}" STREQUAL "i386")
    # qemu-i386 7.2 hangs at a program's first thread; the x86-64 kernel
    # runs 32-bit x86 programs itself.
    set(LAUNCHER_GNU_TRIPLET i686-linux-gnu)
    set(LAUNCHER_MACHINE i686)
    set(LAUNCHER_MUSL_TRIPLET i386-linux-musl)
  elseif("${arch}" STREQUAL "ppc64el")
    set(LAUNCHER_GNU_TRIPLET powerpc64le-linux-gnu)
    set(LAUNCHER_MACHINE ppc64le)
    set(LAUNCHER_QEMU qemu-ppc64le-static)
    set(LAUNCHER_MUSL_TRIPLET powerpc64le-linux-musl)
  elseif("${arch}" STREQUAL "riscv64")
    # Not a Debian 12 architecture: its cross tool chain and glibc are
    # there, no musl.
    set(LAUNCHER_GNU_TRIPLET riscv64-linux-gnu)
    set(LAUNCHER_MACHINE riscv64)
    set(LAUNCHER_QEMU qemu-riscv64-static)
  elseif("${arch}" STREQUAL "s390x")
    set(LAUNCHER_GNU_TRIPLET s390x-linux-gnu)
    set(LAUNCHER_MACHINE s390x)
    set(LAUNCHER_QEMU qemu-s390x-static)
    set(LAUNCHER_MUSL_TRIPLET s390x-linux-musl)
  else()
    message(FATAL_ERROR "LAUNCHER_ARCH \"${arch}\" is none of amd64, arm64, armhf, i386, "
      "ppc64el, riscv64, s390x")
  endif()
endmacro()

# As a script, `cmake -D LAUNCHER_ARCH=<arch> -P cmake/linux-processors.cmake`
# prints the four, one a line ("-" for an empty one), for the scripts.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  launcher_linux_processor("${LAUNCHER_ARCH}")
  foreach(value IN ITEMS "${LAUNCHER_GNU_TRIPLET}" "${LAUNCHER_MACHINE}" "${LAUNCHER_QEMU}"
                         "${LAUNCHER_MUSL_TRIPLET}")
    if(value STREQUAL "")
      set(value "-")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${value}")
  endforeach()
endif()
