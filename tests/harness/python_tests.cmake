# launcher_python_tests(NAME SCRIPT [SELECT names...] ARGS args... [PROPERTIES props...]
#                       [SLOW names...] [EXCLUDE names...] [BY_SELECTION])
#
# Registers each test of a Python runner (one that ends in
# launcher_harness.main()) as a ctest test of its own, NAME.Class.test_method,
# so that ctest runs them side by side and names the one that fails. SELECT
# takes unittest names (classes, say) to pick from the runner, all its tests
# without it; ARGS are the runner's options; PROPERTIES are set on every
# test. SLOW names tests (or classes) that take far longer than the rest:
# ctest starts them first, so that they do not end a parallel run alone.
# EXCLUDE names tests (or classes) not to register. BY_SELECTION registers
# one test for each name of SELECT instead, NAME.Class, whose output names
# each case: a start of Python costs more than most cases under an
# emulator. A runner whose tests were all skipped exits 77, which ctest
# reports as a skip. The list is the runner's own (--list), taken when the build is
# configured; a change to any Python file of the runner's folder or of the
# harness configures again.
include(${PROJECT_SOURCE_DIR}/cmake/python.cmake)

function(launcher_python_tests name script)
  cmake_parse_arguments(PARSE_ARGV 2 arg "BY_SELECTION" "" "SELECT;ARGS;PROPERTIES;SLOW;EXCLUDE")
  if(arg_BY_SELECTION)
    foreach(selected IN LISTS arg_SELECT)
      add_test(NAME ${name}.${selected}
        COMMAND ${Python3_EXECUTABLE} ${script} ${arg_ARGS} ${selected})
      set_tests_properties(${name}.${selected} PROPERTIES SKIP_RETURN_CODE 77 ${arg_PROPERTIES})
    endforeach()
    get_filename_component(folder ${script} DIRECTORY)
    file(GLOB sources ${folder}/*.py ${PROJECT_SOURCE_DIR}/tests/harness/*.py)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
    return()
  endif()
  execute_process(COMMAND ${Python3_EXECUTABLE} ${script} --list ${arg_SELECT}
    OUTPUT_VARIABLE ids ERROR_VARIABLE error RESULT_VARIABLE status)
  string(STRIP "${ids}" ids)
  if(NOT status EQUAL 0 OR ids STREQUAL "")
    message(FATAL_ERROR "${script} --list ${arg_SELECT} gave no tests (${status}): ${error}")
  endif()
  get_filename_component(folder ${script} DIRECTORY)
  file(GLOB sources ${folder}/*.py ${PROJECT_SOURCE_DIR}/tests/harness/*.py)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
  string(REPLACE "\n" ";" ids "${ids}")
  foreach(id IN LISTS ids)
    set(excluded FALSE)
    foreach(exclude IN LISTS arg_EXCLUDE)
      if(id STREQUAL exclude OR id MATCHES "^${exclude}\\.")
        set(excluded TRUE)
      endif()
    endforeach()
    if(excluded)
      continue()
    endif()
    add_test(NAME ${name}.${id} COMMAND ${Python3_EXECUTABLE} ${script} ${arg_ARGS} ${id})
    set_tests_properties(${name}.${id} PROPERTIES SKIP_RETURN_CODE 77 ${arg_PROPERTIES})
    foreach(slow IN LISTS arg_SLOW)
      if(id STREQUAL slow OR id MATCHES "^${slow}\\.")
        set_tests_properties(${name}.${id} PROPERTIES COST 50)
      endif()
    endforeach()
  endforeach()
endfunction()
