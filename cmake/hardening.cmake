# The hardening of the Debian package (debian/rules: dpkg-buildflags with
# hardening=+all, stack-clash and control-flow protection where the
# processor has them) for a build from the tree, so that what `cmake
# --install` installs is as protected as the package's binary. The native
# preset turns it on; the package's own build leaves it off and takes the
# same flags from dpkg-buildflags, once.
option(LAUNCHER_HARDEN "Compile and link with the Debian package's hardening flags" OFF)

# Stack-clash and control-flow protection exist only for some processors
# (-fcf-protection for x86 alone): each where this compiler takes it, as
# debian/rules gives them by the package's architecture. The package and
# hardening tests read the list.
set(LAUNCHER_HARDENING_PROCESSOR_FLAGS)
if(NOT WIN32)
  include(CheckCXXCompilerFlag)
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "LAUNCHER_CXX_TAKES${flag}" takes)
    check_cxx_compiler_flag(${flag} ${takes})
    if(${takes})
      list(APPEND LAUNCHER_HARDENING_PROCESSOR_FLAGS ${flag})
    endif()
  endforeach()
endif()

if(NOT LAUNCHER_HARDEN OR WIN32)
  return()
endif()
if(LAUNCHER_SANITIZE OR LAUNCHER_FUZZ)
  # The sanitizers' runtime intercepts the C library's calls itself, and
  # fortified ones behind its back.
  message(FATAL_ERROR "LAUNCHER_HARDEN is for release builds, not with the sanitizers")
endif()

# Position-independent executables (gcc's default on Debian, not everywhere).
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# _FORTIFY_SOURCE needs the optimiser; glibc's headers then name wprintf
# __wprintf_chk, which the layer routes to its own on glibc, whatever the
# host (platform/posix/libc/).
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security
                    $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
add_compile_options(${LAUNCHER_HARDENING_PROCESSOR_FLAGS})
# Full RELRO: relocations read-only after start, every symbol bound then.
add_link_options(LINKER:-z,relro LINKER:-z,now)
