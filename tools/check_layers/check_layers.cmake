# Checks that the source folders depend only downward: reads every #include "..." and #include <...>
# line of the source folders (paths through ".." are followed to the file they name) and names file
# and line of each include that runs against the layer rules.
#
#   cmake -DSOURCE_DIR=<tree> -P check_layers.cmake                  fails on any such include
#   cmake -DSOURCE_DIR=<tree> -DEXPECT=<file> -P check_layers.cmake  passes when the findings are
#                                                                    exactly the lines of <file>
#
# The layers, lowest first; a folder may include its own files and those of every lower layer:
#   0 platform
#   1 core
#   2 input          (the pipeline)
#   3 boards, burning (boards may use burning's flash services, not the other way round; both
#                      reach the pipeline only through input/entry.h)
#   4 peripherals
#   5 calibration, settingswindow, factorytest (windows; they do not include each other)
#   6 shell          (the top: the composition root shell/module_links.cpp connects the modules)
# tests, tools, bench and fuzz may include anything; source folders never include them.
# A new top folder holding sources gets its place here before the check passes.

cmake_minimum_required(VERSION 3.25)

set(RANK_platform 0)
set(RANK_core 1)
set(RANK_input 2)
set(RANK_boards 3)
set(RANK_burning 3)
set(RANK_peripherals 4)
set(RANK_calibration 5)
set(RANK_settingswindow 5)
set(RANK_factorytest 5)
set(RANK_shell 6)
# Includes between two folders of one layer that are allowed: "<from>><to>".
set(SAME_LAYER_ALLOWED "boards>burning")
# The one header of the pipeline that boards and burning may include.
set(PIPELINE_ENTRY "input/entry.h")
# Folders that may include anything.
set(FREE_FOLDERS tests tools bench fuzz)
# Folders without sources.
set(OTHER_FOLDERS cmake resources)

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "check_layers: SOURCE_DIR must name the source tree")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

set(findings "")
set(checked 0)

# Adds one finding for the include of `path` in `file` (relative to SOURCE_DIR).
function(add_finding file path reason)
  file(READ "${SOURCE_DIR}/${file}" content)
  string(FIND "${content}" "\"${path}\"" pos)
  if(pos LESS 0)
    string(FIND "${content}" "<${path}>" pos)
  endif()
  string(SUBSTRING "${content}" 0 ${pos} before)
  string(REGEX MATCHALL "\n" newlines "${before}")
  list(LENGTH newlines n)
  math(EXPR line "${n} + 1")
  set(findings ${findings} "${file}:${line}: includes \"${path}\": ${reason}" PARENT_SCOPE)
endfunction()

file(GLOB tops RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
list(SORT tops)
foreach(top IN LISTS tops)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${top}" OR top MATCHES "^(\\.|build)" OR top IN_LIST FREE_FOLDERS
     OR top IN_LIST OTHER_FOLDERS OR EXISTS "${SOURCE_DIR}/${top}/CMakeCache.txt")
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${top}/*.h" "${SOURCE_DIR}/${top}/*.hpp"
       "${SOURCE_DIR}/${top}/*.cpp" "${SOURCE_DIR}/${top}/*.cc" "${SOURCE_DIR}/${top}/*.c")
  if(NOT DEFINED RANK_${top})
    if(sources)
      list(GET sources 0 first)
      list(APPEND findings "${first}:1: folder ${top}/ has no place in the layer rules (tools/check_layers/check_layers.cmake)")
    endif()
    continue()
  endif()
  list(SORT sources)
  foreach(src IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${SOURCE_DIR}/${src}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*(\"[^\"]+\"|<[^>]+>)")
    get_filename_component(srcdir "${src}" DIRECTORY)
    foreach(inc IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" path "${inc}")
      if(path MATCHES "^\\.")
        # A relative path: judge the file it names.
        get_filename_component(target "${SOURCE_DIR}/${srcdir}/${path}" ABSOLUTE)
        file(RELATIVE_PATH target "${SOURCE_DIR}" "${target}")
      elseif(NOT path MATCHES "/")
        # A file of the same folder, one the build generates (forms, build date, moc output), or a
        # system header.
        continue()
      elseif(path MATCHES "(^|/)\\.\\.?(/|$)")
        # A path from the source tree that steps through "..": judge the file it names.
        get_filename_component(target "${SOURCE_DIR}/${path}" ABSOLUTE)
        file(RELATIVE_PATH target "${SOURCE_DIR}" "${target}")
      else()
        set(target "${path}")
      endif()
      string(REGEX REPLACE "/.*$" "" to "${target}")
      if(to STREQUAL top)
        continue()
      endif()
      if(to IN_LIST FREE_FOLDERS)
        add_finding("${src}" "${path}" "source folders do not include ${to}/")
        continue()
      endif()
      if(NOT DEFINED RANK_${to})
        continue() # outside the tree: a library's header
      endif()
      if(RANK_${top} EQUAL 3 AND to STREQUAL "input")
        if(NOT target STREQUAL PIPELINE_ENTRY)
          add_finding("${src}" "${path}" "${top} reaches the input pipeline only through ${PIPELINE_ENTRY}")
        endif()
      elseif(RANK_${to} GREATER RANK_${top})
        add_finding("${src}" "${path}" "${top} may not include ${to}, a layer above it")
      elseif(RANK_${to} EQUAL RANK_${top} AND NOT "${top}>${to}" IN_LIST SAME_LAYER_ALLOWED)
        add_finding("${src}" "${path}" "${top} and ${to} are one layer and ${top} may not include ${to}")
      endif()
    endforeach()
  endforeach()
endforeach()

list(LENGTH findings count)
if(DEFINED EXPECT)
  file(STRINGS "${EXPECT}" expected)
  if(NOT findings STREQUAL expected)
    string(REPLACE ";" "\n  " got "${findings}")
    string(REPLACE ";" "\n  " want "${expected}")
    message(FATAL_ERROR "check_layers: findings differ\ngot:\n  ${got}\nexpected:\n  ${want}")
  endif()
  message(STATUS "check_layers: ${count} expected findings in ${checked} files")
elseif(count GREATER 0)
  foreach(f IN LISTS findings)
    message("${f}")
  endforeach()
  message(FATAL_ERROR "${count} include(s) run against the layer rules; see the README's architecture section")
else()
  message(STATUS "check_layers: ${checked} files follow the layer rules")
endif()
