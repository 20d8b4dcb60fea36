# cmake -D WORK=<folder> -D READELF=<readelf> -P bind-tables.cmake -- <link command of a shared library>
# Links the library, then links it again with every table of its own
# classes (vtables, VTTs, type descriptions and their names) bound inside it,
# as its functions are: each use of one was otherwise a look-up by the loader
# in every process mapping it (the method library's 600-odd). The second
# link keeps open only the data objects the first one exports: a program may
# copy one of them, or another library define it too, and the process must
# keep one copy of each. The tables are read-only and compared by name, so a
# second copy (a program's, or another library's) changes nothing.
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
  message(FATAL_ERROR "bind-tables: usage: cmake -DWORK=dir -DREADELF=path -P bind-tables.cmake -- link command")
endif()

execute_process(COMMAND ${cmd} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "bind-tables: the link of ${out} failed")
endif()
execute_process(COMMAND ${READELF} -W --dyn-syms ${out} OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "bind-tables: ${READELF} cannot read ${out}")
endif()
string(REPLACE "\n" ";" lines "${syms}")
set(open "")
foreach(l IN LISTS lines)
  # An object of one copy a process (an inline variable, a static of an
  # inline function, a template's static member, their guards) is bound
  # uniquely, which readelf names as an OS-specific binding in lld's output.
  if(l MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9a-fx]+ (OBJECT|TLS) +([A-Z_]+|<OS specific>: [0-9]+) +[A-Z]+ +[0-9]+ ([^@ ]+)")
    set(sym ${CMAKE_MATCH_3})
    if(NOT sym MATCHES "^_ZT[VTIS]")
      string(APPEND open "  ${sym};\n")
    endif()
  endif()
endforeach()
get_filename_component(name ${out} NAME)
file(MAKE_DIRECTORY ${WORK})
# A name no object defines keeps the list well formed when nothing else is open.
file(WRITE ${WORK}/${name}.open "{\n  tolvane__no_data;\n${open}};\n")
execute_process(COMMAND ${cmd} -Wl,--dynamic-list=${WORK}/${name}.open RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "bind-tables: the second link of ${out} failed")
endif()
