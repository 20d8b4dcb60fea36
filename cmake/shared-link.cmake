# cmake -D WORK=<folder> -D READELF=<readelf> [-D BIND=ON|OFF] [-D NAMES=<file>]
#       [-D LATE=<file>] -P shared-link.cmake -- <link command of a shared library>
# Links the library, then links it again with what the first link shows.
#
# BIND (default ON): every table of its own classes (vtables, VTTs, type
# descriptions and their names) is bound inside it, as its functions are:
# each use of one was otherwise a look-up by the loader in every process
# mapping it (the method library's 600-odd). The second link keeps open only
# the data objects the first one exports: a program may copy one of them, or
# another library define it too, and the process must keep one copy of each.
# The tables are read-only and compared by name, so a second copy (a
# program's, or another library's) changes nothing.
#
# NAMES: a file naming, one a line, the lists of names the build's other
# objects use (cmake/object-names.cmake). The library then exports of its
# C++ functions only those: the loader reads and hashes a library's whole
# table of exported names in every process that maps it, and most of the
# names were its own modules' calls of each other. Every function with a
# name of its own (C linkage: the entry points looked up by name), every
# data object and every class table stays exported.
#
# LATE (with NAMES): a file of the names (or version-script patterns) that
# other code looks up in the library by name, one a line. Its functions of C
# linkage are then exported as its C++ ones are, those named by the list
# kept too; names with a leading underscore stay.
cmake_policy(VERSION 3.25)
math(EXPR last "${CMAKE_ARGC} - 1")
set(cmd)
set(out)
set(take_out OFF)
set(seen_dashes OFF)
foreach(i RANGE 1 ${last})
  set(a "${CMAKE_ARGV${i}}")
  if(NOT seen_dashes)
    if(a STREQUAL "--")
      set(seen_dashes ON)
    endif()
    continue()
  endif()
  list(APPEND cmd "${a}")
  if(take_out)
    set(out "${a}")
    set(take_out OFF)
  elseif(a STREQUAL "-o")
    set(take_out ON)
  endif()
endforeach()
if(NOT cmd OR NOT out OR NOT WORK OR NOT READELF)
  message(FATAL_ERROR "shared-link: usage: cmake -DWORK=dir -DREADELF=path [-DBIND=ON|OFF] [-DNAMES=file] [-DLATE=file] -P shared-link.cmake -- link command")
endif()
if(NOT DEFINED BIND)
  set(BIND ON)
endif()

execute_process(COMMAND ${cmd} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "shared-link: the link of ${out} failed")
endif()
if(NOT BIND AND NOT NAMES)
  return()
endif()
execute_process(COMMAND ${READELF} -W --dyn-syms ${out} OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "shared-link: ${READELF} cannot read ${out}")
endif()
string(REPLACE "\n" ";" lines "${syms}")
set(open "")
set(keep "")
set(asked "")
foreach(l IN LISTS lines)
  # An object of one copy a process (an inline variable, a static of an
  # inline function, a template's static member, their guards) is bound
  # uniquely, which readelf names as an OS-specific binding in lld's output.
  if(NOT l MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9a-fx]+ ([A-Z_]+) +([A-Z_]+|<OS specific>: [0-9]+) +[A-Z_]+ +([A-Z0-9_]+) +([^@ ]+)")
    continue()
  endif()
  set(type ${CMAKE_MATCH_1})
  set(ndx ${CMAKE_MATCH_3})
  set(sym ${CMAKE_MATCH_4})
  if(ndx STREQUAL "UND")
    continue()
  endif()
  if(type MATCHES "^(OBJECT|TLS|COMMON)$")
    if(NOT sym MATCHES "^_ZT[VTIS]")
      string(APPEND open "  ${sym};\n")
    endif()
    string(APPEND keep "    \"${sym}\";\n")
  elseif(LATE AND type STREQUAL "FUNC" AND sym MATCHES "^[A-Za-z]")
    string(APPEND asked "${sym}\n")
  elseif(NOT sym MATCHES "^_Z" OR sym MATCHES "^_ZT")
    string(APPEND keep "    \"${sym}\";\n")
  else()
    string(APPEND asked "${sym}\n")
  endif()
endforeach()
get_filename_component(name ${out} NAME)
file(MAKE_DIRECTORY ${WORK})
set(second)
if(BIND)
  # A name no object defines keeps the list well formed when nothing else is open.
  file(WRITE ${WORK}/${name}.open "{\n  tolvane__no_data;\n${open}};\n")
  list(APPEND second -Wl,--dynamic-list=${WORK}/${name}.open)
endif()
if(NAMES)
  file(STRINGS ${NAMES} lists)
  file(WRITE ${WORK}/${name}.asked "${asked}")
  # Bytewise order on both sides, as comm needs.
  set(sort ${CMAKE_COMMAND} -E env LC_ALL=C sort)
  execute_process(COMMAND ${sort} -o ${WORK}/${name}.asked ${WORK}/${name}.asked RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "shared-link: sort failed on ${WORK}/${name}.asked")
  endif()
  file(WRITE ${WORK}/${name}.used "")
  if(lists)
    execute_process(COMMAND ${sort} -u -o ${WORK}/${name}.used ${lists} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "shared-link: the lists of names in ${NAMES} cannot be read")
    endif()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C comm -12 ${WORK}/${name}.asked ${WORK}/${name}.used
                  OUTPUT_VARIABLE used RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "shared-link: comm failed on ${WORK}/${name}.asked")
  endif()
  string(REGEX REPLACE "([^\n]+)\n" "    \"\\1\";\n" used "${used}")
  if(LATE)
    # A name the library does not define is left out (the list may name its
    # dependencies' functions, found through its handle); a pattern stays.
    string(REPLACE "\n" ";" defined "${asked}")
    file(STRINGS ${LATE} late)
    foreach(name IN LISTS late)
      if(name MATCHES "[*?]" OR name IN_LIST defined)
        string(APPEND used "    ${name};\n")
      endif()
    endforeach()
  endif()
  if(keep OR used)
    file(WRITE ${WORK}/${name}.exports "{\n  global:\n${keep}${used}  local: *;\n};\n")
  else()
    file(WRITE ${WORK}/${name}.exports "{\n  local: *;\n};\n")
  endif()
  list(APPEND second -Wl,--version-script=${WORK}/${name}.exports)
endif()
execute_process(COMMAND ${cmd} ${second} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "shared-link: the second link of ${out} failed")
endif()
