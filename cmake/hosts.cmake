# The host under the POSIX layer: any folder of platform/ but the layer
# (posix) and Windows' (win32) with a CMakeLists of its own is one. A host
# defines the library platform_host, which the layer links, and says what
# it gives in one call of launcher_host():
#
#   launcher_host(DEFAULT_FOR <system>|ANY GIVES <capability>...)
#
# DEFAULT_FOR names the CMAKE_SYSTEM_NAME whose builds take this host when
# LAUNCHER_HOST is not given; ANY, a host for any system without one of its
# own. The capabilities, which the build and the tests read (the global
# property LAUNCHER_HOST_GIVES, passed to the Python tests in the
# environment variable of that name):
#   shared_child_start     starts a child in the caller's memory (vfork), so
#                          that a failed exec is told without a pipe
#   marks_descriptors      marks the open descriptors close-on-exec without
#                          trying every number below the limit
#   thread_id_is_process_id
#                          a process's first thread's id is the process id
set(LAUNCHER_HOST_CAPABILITIES shared_child_start marks_descriptors thread_id_is_process_id)

# Sets LAUNCHER_HOST, and LAUNCHER_HOST_IS_DEFAULT when it is the one this
# system would take unasked.
function(launcher_choose_host)
  file(GLOB lists RELATIVE ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR}/platform/*/CMakeLists.txt)
  set(hosts)
  set(exact)
  set(any)
  foreach(list IN LISTS lists)
    get_filename_component(host ${list} DIRECTORY)
    if(host STREQUAL "posix" OR host STREQUAL "win32")
      continue()
    endif()
    list(APPEND hosts ${host})
    # Read from the text, before any host is added: which one is added
    # depends on it.
    file(READ ${PROJECT_SOURCE_DIR}/platform/${list} text)
    if(text MATCHES "launcher_host\\([^)]*DEFAULT_FOR[ \t\r\n]+([A-Za-z0-9_]+)")
      if(CMAKE_MATCH_1 STREQUAL CMAKE_SYSTEM_NAME)
        list(APPEND exact ${host})
      elseif(CMAKE_MATCH_1 STREQUAL "ANY")
        list(APPEND any ${host})
      endif()
    endif()
  endforeach()
  list(SORT hosts)
  if(exact)
    set(candidates ${exact})
  else()
    set(candidates ${any})
  endif()
  list(LENGTH candidates count)
  if(count EQUAL 1)
    set(default ${candidates})
  else()
    set(default "")
  endif()

  set(LAUNCHER_HOST "${default}" CACHE STRING "The host under the POSIX layer: a folder of platform/")
  set_property(CACHE LAUNCHER_HOST PROPERTY STRINGS ${hosts})
  if(LAUNCHER_HOST STREQUAL "")
    if(count EQUAL 0)
      message(FATAL_ERROR "No host of platform/ is the default for ${CMAKE_SYSTEM_NAME}: "
        "choose one of ${hosts} with -DLAUNCHER_HOST=")
    endif()
    string(REPLACE ";" ", " candidates "${candidates}")
    message(FATAL_ERROR "Several hosts of platform/ are the default for ${CMAKE_SYSTEM_NAME} "
      "(${candidates}): choose one with -DLAUNCHER_HOST=")
  endif()
  if(NOT LAUNCHER_HOST IN_LIST hosts)
    string(REPLACE ";" ", " hosts "${hosts}")
    message(FATAL_ERROR "LAUNCHER_HOST \"${LAUNCHER_HOST}\" is no host of platform/ (${hosts})")
  endif()
  set(LAUNCHER_HOST ${LAUNCHER_HOST} PARENT_SCOPE)
  if(LAUNCHER_HOST STREQUAL default)
    set(LAUNCHER_HOST_IS_DEFAULT ON PARENT_SCOPE)
  else()
    set(LAUNCHER_HOST_IS_DEFAULT OFF PARENT_SCOPE)
  endif()
endfunction()

# Called by the host's CMakeLists once it has defined platform_host.
function(launcher_host)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "DEFAULT_FOR" "GIVES")
  if(NOT TARGET platform_host)
    message(FATAL_ERROR "The host ${LAUNCHER_HOST} defines no library platform_host")
  endif()
  foreach(capability IN LISTS arg_GIVES)
    if(NOT capability IN_LIST LAUNCHER_HOST_CAPABILITIES)
      message(FATAL_ERROR "The host ${LAUNCHER_HOST} gives \"${capability}\", which is none of "
        "${LAUNCHER_HOST_CAPABILITIES} (cmake/hosts.cmake)")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY LAUNCHER_HOST_GIVES ${arg_GIVES})
endfunction()
