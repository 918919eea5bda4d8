# Python 3 for the build's scripts and the tests, found once: the
# interpreter itself, where the python3 on PATH is a script in front of it
# (pyenv's shim runs a shell and pyenv before each start, and every test is
# a start of its own).
include_guard(GLOBAL)
if(NOT DEFINED CACHE{Python3_EXECUTABLE})
  find_program(LAUNCHER_PYTHON_ON_PATH NAMES python3)
  if(LAUNCHER_PYTHON_ON_PATH)
    execute_process(COMMAND ${LAUNCHER_PYTHON_ON_PATH} -c "import sys; print(sys.executable)"
                    OUTPUT_VARIABLE LAUNCHER_PYTHON OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(LAUNCHER_PYTHON)
      set(Python3_EXECUTABLE ${LAUNCHER_PYTHON} CACHE FILEPATH "The Python interpreter")
    endif()
  endif()
endif()
find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter)
