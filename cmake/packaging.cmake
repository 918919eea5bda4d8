# Install rules and the Windows zip. Only the launcher is installed: on
# Linux with its manual page and the users' README, for Windows with a
# README, the licence and the changelog beside it; no test programs, no
# static libraries. The Debian package is debian/'s, built by
# dpkg-buildpackage (scripts/package.sh), which adds the copyright file
# and the changelog itself.
include(GNUInstallDirs)

# The version is written once, in project(); debian/changelog must hold it
# literally and CHANGELOG.md must say what it brings, so a bumped version
# without their entries stops here.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog LAUNCHER_DEBIAN_HEAD LIMIT_COUNT 1)
string(REGEX MATCH "^launcher \\(([^)]*)\\)" LAUNCHER_MATCH "${LAUNCHER_DEBIAN_HEAD}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog's latest entry is for version \"${CMAKE_MATCH_1}\", "
    "the project's is ${PROJECT_VERSION}: add an entry (dch -v ${PROJECT_VERSION})")
endif()
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md LAUNCHER_CHANGELOG_HEAD REGEX "^## " LIMIT_COUNT 1)
string(REGEX MATCH "^## ([^ ]*)" LAUNCHER_MATCH "${LAUNCHER_CHANGELOG_HEAD}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's latest entry is for version \"${CMAKE_MATCH_1}\", "
    "the project's is ${PROJECT_VERSION}: add one")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/debian/changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

if(WIN32)
  # A Windows program folder has no bin/ of its own.
  set(LAUNCHER_INSTALL_BINDIR .)
else()
  set(LAUNCHER_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS launcher RUNTIME DESTINATION ${LAUNCHER_INSTALL_BINDIR} COMPONENT launcher)

if(NOT WIN32)
  # The page's header names the version; its compression is the
  # packager's business (debhelper's, in the Debian package).
  configure_file(${PROJECT_SOURCE_DIR}/docs/launcher.1 ${PROJECT_BINARY_DIR}/man/launcher.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/launcher.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT launcher)
  # The users' README, one text for the Debian package, which installs it
  # here, and the static tarball.
  configure_file(${PROJECT_SOURCE_DIR}/docs/README-linux.txt
                 ${PROJECT_BINARY_DIR}/linux-docs/README @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/linux-docs/README DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT launcher)
  if(LAUNCHER_STATIC)
    # The static build's tarball, for any Linux of this processor: the
    # executable the tests ran, its page, the users' README and the
    # licence in one folder named with the version, made the same wherever
    # and whenever it is built (scripts/make-static-tarball.py).
    include(${PROJECT_SOURCE_DIR}/cmake/python.cmake)
    set(LAUNCHER_TARBALL_NAME
        ${PROJECT_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}-static)
    add_custom_target(launcher_tarball
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/make-static-tarball.py
              --build-dir ${PROJECT_BINARY_DIR} --name ${LAUNCHER_TARBALL_NAME}
              --changelog ${PROJECT_SOURCE_DIR}/debian/changelog
              --licence ${PROJECT_SOURCE_DIR}/LICENSE
              --output ${PROJECT_BINARY_DIR}/${LAUNCHER_TARBALL_NAME}.tar.gz
      COMMENT "Making ${LAUNCHER_TARBALL_NAME}.tar.gz"
      VERBATIM)
    add_dependencies(launcher_tarball launcher)
  endif()
  return()
endif()

# Windows: text files with Windows line ends, named so that a double click
# opens them in a text editor.
set(LAUNCHER_WINDOWS_DOCS ${PROJECT_BINARY_DIR}/windows-docs)
foreach(pair "docs/README-windows.txt:README.txt" "LICENSE:LICENSE.txt"
             "CHANGELOG.md:CHANGELOG.txt")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  configure_file(${PROJECT_SOURCE_DIR}/${source} ${LAUNCHER_WINDOWS_DOCS}/${name} @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES ${LAUNCHER_WINDOWS_DOCS}/${name} DESTINATION . COMPONENT launcher)
endforeach()

# The zip is the 32-bit build's: what its launcher component installs, in
# one folder named with the version, and the 64-bit build's launcher.exe in
# its x64 folder, made the same wherever and whenever it is built
# (scripts/make-zip.py). The executables in it are the ones the tests ran:
# installing copies them, nothing strips them again.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  return()
endif()
set(LAUNCHER_WIN64_BUILD_DIR ${PROJECT_SOURCE_DIR}/build/win64 CACHE PATH
    "The 64-bit Windows build (the win64 preset's) whose launcher.exe the zip holds in x64/")
include(${PROJECT_SOURCE_DIR}/cmake/python.cmake)
set(LAUNCHER_ZIP_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
set(LAUNCHER_MAKE_ZIP ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/make-zip.py
    --cmake ${CMAKE_COMMAND} --build-dir ${PROJECT_BINARY_DIR}
    --x64-build-dir ${LAUNCHER_WIN64_BUILD_DIR} --name ${LAUNCHER_ZIP_NAME}
    --changelog ${PROJECT_SOURCE_DIR}/debian/changelog)
add_custom_target(launcher_zip
  COMMAND ${LAUNCHER_MAKE_ZIP} --output ${PROJECT_BINARY_DIR}/${LAUNCHER_ZIP_NAME}.zip
  COMMENT "Making ${LAUNCHER_ZIP_NAME}.zip"
  VERBATIM)
add_dependencies(launcher_zip launcher)
