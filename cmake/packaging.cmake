# Install rules and packages. Only the launcher is installed (and, where
# there is man, its manual page): no test programs, no static libraries.
# Natively CPack makes a Debian package; for Windows, a zip with
# launcher.exe at its top.
include(GNUInstallDirs)

if(WIN32)
  # A Windows program folder has no bin/ of its own.
  set(LAUNCHER_INSTALL_BINDIR .)
else()
  set(LAUNCHER_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS launcher RUNTIME DESTINATION ${LAUNCHER_INSTALL_BINDIR} COMPONENT launcher)

if(NOT WIN32)
  # Compressed at build time, as Debian ships manual pages; -n keeps the
  # name and time stamp out of the file so that builds are reproducible.
  find_program(GZIP_EXECUTABLE gzip REQUIRED)
  set(LAUNCHER_MAN_DIR ${PROJECT_BINARY_DIR}/man)
  add_custom_command(
    OUTPUT ${LAUNCHER_MAN_DIR}/launcher.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/launcher.1
            ${LAUNCHER_MAN_DIR}/launcher.1
    COMMAND ${GZIP_EXECUTABLE} -9 -n -f ${LAUNCHER_MAN_DIR}/launcher.1
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/launcher.1
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(launcher_man ALL DEPENDS ${LAUNCHER_MAN_DIR}/launcher.1.gz)
  install(FILES ${LAUNCHER_MAN_DIR}/launcher.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT launcher)
endif()

set(CPACK_PACKAGE_NAME launcher)
set(CPACK_PACKAGE_VENDOR "The launcher developers")
set(CPACK_PACKAGE_CONTACT "Launcher maintainers <maintainers@launcher.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "start a command line as a child process and narrate its launch")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "launcher takes one argument, the child's whole command line, starts that\n"
  "child, waits for it to end and releases its handles, narrating each step\n"
  "on standard output. A failed start or release is shown in a message box.")
set(CPACK_STRIP_FILES ON)
# Only what the launcher component installs, whatever else the tree adds.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};launcher;/")
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The C library version the binary needs, from dpkg-shlibdeps (dpkg-dev).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
