# The launcher's texts for the C++ tests and the benchmark's floor: a header
# made at configure time from tests/support/narration.txt, the one list of
# them that every test reads, each text a macro NARRATION_<NAME> holding its
# narrow literal as the file quotes it. Targets that print or compare the
# texts link narration_texts.
include_guard(GLOBAL)
set(LAUNCHER_NARRATION_FILE ${PROJECT_SOURCE_DIR}/tests/support/narration.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LAUNCHER_NARRATION_FILE})

file(READ ${LAUNCHER_NARRATION_FILE} LAUNCHER_NARRATION)
# Comments out, then each entry a definition; whatever is left is no entry.
string(REGEX REPLACE "\n#[^\n]*" "" LAUNCHER_NARRATION "\n${LAUNCHER_NARRATION}")
string(REGEX REPLACE "\n([A-Z_]+) (\"([^\"\\\\\n]|\\\\[n\\\\\"])*\")" "\n#define NARRATION_\\1 \\2"
       LAUNCHER_NARRATION "${LAUNCHER_NARRATION}")
string(REGEX REPLACE "\n#define [^\n]*" "" LAUNCHER_NARRATION_REST "${LAUNCHER_NARRATION}")
if(NOT LAUNCHER_NARRATION_REST MATCHES "^[\n]*$")
  message(FATAL_ERROR "${LAUNCHER_NARRATION_FILE}: not NAME \"text\":${LAUNCHER_NARRATION_REST}")
endif()

set(LAUNCHER_NARRATION_DIR ${PROJECT_BINARY_DIR}/narration)
file(CONFIGURE OUTPUT ${LAUNCHER_NARRATION_DIR}/narration_texts.h @ONLY CONTENT
"// Made by the build from tests/support/narration.txt: edit that file.
#ifndef LAUNCHER_NARRATION_TEXTS_H
#define LAUNCHER_NARRATION_TEXTS_H
${LAUNCHER_NARRATION}
#endif
")
add_library(narration_texts INTERFACE)
target_include_directories(narration_texts INTERFACE ${LAUNCHER_NARRATION_DIR})
