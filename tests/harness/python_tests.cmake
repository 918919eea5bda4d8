# launcher_python_tests(NAME SCRIPT [SELECT names...] ARGS args... [PROPERTIES props...]
#                       [SLOW names...] [EXCLUDE names...])
#
# Registers each test of a Python runner (one that ends in
# launcher_harness.main()) as a ctest test of its own, NAME.Class.test_method,
# so that ctest runs them side by side and names the one that fails. SELECT
# takes unittest names (classes, say) to pick from the runner, all its tests
# without it; ARGS are the runner's options; PROPERTIES are set on every
# test. SLOW names tests (or classes) that take far longer than the rest:
# ctest starts them first, so that they do not end a parallel run alone.
# EXCLUDE names tests (or classes) not to register. A
# runner whose tests were all skipped exits 77, which ctest reports as a
# skip. The list is the runner's own (--list), taken when the build is
# configured; a change to any Python file of the runner's folder or of the
# harness configures again.
find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter)

function(launcher_python_tests name script)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SELECT;ARGS;PROPERTIES;SLOW;EXCLUDE")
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
