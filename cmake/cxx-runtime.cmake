# cmake -P: links the C++ runtime the product ships in lib/ from the
# toolchain's static archive, so that the runtime's references to its own
# functions and tables are bound when it is linked, not looked up by the
# loader in every process (about 1,600 look-ups, three quarters of a short
# command's start-up). Its exported names, and each one's version, are those
# of the toolchain's shared runtime, so every object built against that one
# (ours and the system's) finds what it asks for. Its data objects (the
# standard streams, the facets' ids), and the replaceable operator new and
# delete, stay open to the program: a program may hold the data's only copy
# or put its own allocation functions in place.
#   -D CXX=       the compiler driver
#   -D READELF=   readelf
#   -D ARCHIVE=   the runtime's static archive
#   -D SHARED=    the toolchain's shared runtime (its names and versions)
#   -D OUT=       the library to write
#   -D LINK_FLAGS= further link options (a ;-list)
cmake_policy(VERSION 3.25)
foreach(v CXX READELF ARCHIVE SHARED OUT)
  if(NOT DEFINED ${v} OR "${${v}}" STREQUAL "")
    message(FATAL_ERROR "cxx-runtime: ${v} is not set")
  endif()
endforeach()
get_filename_component(dir ${OUT} DIRECTORY)
get_filename_component(name ${OUT} NAME)
set(work ${dir}/.${name}.work)
file(MAKE_DIRECTORY ${work})

execute_process(COMMAND ${READELF} -W --dyn-syms ${SHARED} OUTPUT_FILE ${work}/syms.txt
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cxx-runtime: ${READELF} cannot read ${SHARED}")
endif()
execute_process(COMMAND ${READELF} -W -V ${SHARED} OUTPUT_VARIABLE vers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cxx-runtime: ${READELF} cannot read the versions of ${SHARED}")
endif()

# Every version the shared runtime defines, its file's own (BASE) aside:
# a version with no default name left still answers a need of it.
string(REGEX MATCHALL "Flags: none +Index: [0-9]+ +Cnt: [0-9]+ +Name: [^ \n]+" defs "${vers}")
set(versions)
foreach(d IN LISTS defs)
  string(REGEX REPLACE ".*Name: " "" v "${d}")
  list(APPEND versions ${v})
  set(names_${v} "")
endforeach()
if(NOT versions)
  message(FATAL_ERROR "cxx-runtime: ${SHARED} defines no versions")
endif()

# The defined names under their default version ("name@@version"); the
# older versions of a name ("name@version") are for programs built against
# runtimes of long ago and are not carried.
file(STRINGS ${work}/syms.txt lines REGEX "@@")
set(data "")
foreach(l IN LISTS lines)
  if(NOT l MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9a-fx]+ ([A-Z_]+) +[A-Z_]+ +[A-Z]+ +([0-9]+) ([^@ ]+)@@([^ ]+)$")
    continue()
  endif()
  set(kind ${CMAKE_MATCH_1})
  set(sym ${CMAKE_MATCH_3})
  set(v ${CMAKE_MATCH_4})
  string(APPEND names_${v} "    ${sym};\n")
  # Data the program may hold its own copy of (a copy relocation) stays
  # open; vtables, VTTs and type descriptions are read-only and compared by
  # name, so a second copy is harmless and they are bound here.
  if((kind STREQUAL "OBJECT" OR kind STREQUAL "TLS") AND NOT sym MATCHES "^_ZT[VTIS]")
    string(APPEND data "  ${sym};\n")
  endif()
endforeach()

set(script "")
set(first ON)
foreach(v IN LISTS versions)
  string(APPEND script "${v} {\n")
  if(NOT names_${v} STREQUAL "")
    string(APPEND script "  global:\n${names_${v}}")
  endif()
  if(first)
    string(APPEND script "  local: *;\n")
    set(first OFF)
  endif()
  string(APPEND script "};\n")
endforeach()
file(WRITE ${work}/versions.map "${script}")

# operator new and delete in every form the language lets a program replace.
set(open
    _Znwm _Znam _ZdlPv _ZdaPv _ZdlPvm _ZdaPvm
    _ZnwmRKSt9nothrow_t _ZnamRKSt9nothrow_t _ZdlPvRKSt9nothrow_t _ZdaPvRKSt9nothrow_t
    _ZnwmSt11align_val_t _ZnamSt11align_val_t _ZdlPvSt11align_val_t _ZdaPvSt11align_val_t
    _ZdlPvmSt11align_val_t _ZdaPvmSt11align_val_t
    _ZnwmSt11align_val_tRKSt9nothrow_t _ZnamSt11align_val_tRKSt9nothrow_t
    _ZdlPvSt11align_val_tRKSt9nothrow_t _ZdaPvSt11align_val_tRKSt9nothrow_t)
set(list "{\n")
foreach(sym IN LISTS open)
  string(APPEND list "  ${sym};\n")
endforeach()
file(WRITE ${work}/open.list "${list}${data}};\n")

# Written beside the target and renamed over it: a program starting
# meanwhile maps the old file or the new one, never half of one.
execute_process(
  COMMAND ${CXX} -shared -nodefaultlibs -o ${work}/${name} -Wl,-soname,${name}
          -Wl,--whole-archive ${ARCHIVE} -Wl,--no-whole-archive
          -Wl,--version-script=${work}/versions.map -Wl,--dynamic-list=${work}/open.list
          ${LINK_FLAGS} -lm -lc -lgcc_s -lgcc
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cxx-runtime: linking ${name} failed:\n${err}")
endif()
file(RENAME ${work}/${name} ${OUT})
