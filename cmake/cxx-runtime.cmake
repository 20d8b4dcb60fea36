# cmake -P: the C++ runtime optimised trees link their programs and
# libraries against and run them on (cmake/Tolvane.cmake,
# TOLVANE_OWN_CXX_RUNTIME).
#   -D MODE=whole  links the whole runtime (every name of the archive
#                  exported, its own uses of its classes' tables bound)
#                  into DIR/libtvcxx.so, the library every link takes, and
#                  puts it in LIB
#   -D MODE=trim   links the runtime exporting only the names the files
#                  listed in FILES share with the whole one, and every
#                  writable datum, and puts it in LIB (stamped DIR/trimmed)
#   -D MODE=check  after a link of FILE: when LIB holds the trimmed runtime
#                  and FILE names one it does not export, puts the
#                  whole runtime back in LIB (the next whole build trims
#                  it again)
#   -D DIR=        the runtime's work folder
#   -D LIB=        the folder the programs' and libraries' run paths name
#   -D CXX=, -D NM=, -D ARCHIVE=, -D LINK_FLAGS= (|-separated), -D FILES=
# A library in LIB is always replaced by a rename, never written in place:
# programs the build runs may have it mapped.
cmake_policy(VERSION 3.25)
set(whole ${DIR}/libtvcxx.so)
set(stamp ${DIR}/trimmed)
set(out ${LIB}/libtvcxx.so)
string(REPLACE "|" ";" LINK_FLAGS "${LINK_FLAGS}")

# put(FROM): FROM becomes LIB's runtime.
function(put from)
  file(MAKE_DIRECTORY ${LIB})
  string(RANDOM LENGTH 8 tag)
  file(COPY_FILE ${from} ${out}.${tag} RESULT rc)
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "cxx-runtime: cannot copy ${from} to ${LIB}: ${rc}")
  endif()
  file(RENAME ${out}.${tag} ${out})
endfunction()

# link(OUT EXTRA...): the runtime from the archive, with EXTRA options.
function(link target)
  execute_process(COMMAND ${CXX} -shared -nodefaultlibs -o ${target}.tmp -Wl,-soname,libtvcxx.so
                          -Wl,--whole-archive ${ARCHIVE} -Wl,--no-whole-archive ${LINK_FLAGS} ${ARGN}
                          -Wl,--as-needed -lm -lgcc_s -lc -lgcc
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cxx-runtime: cannot link ${target}: ${err}")
  endif()
  file(RENAME ${target}.tmp ${target})
endfunction()

# names(OUT OPTION FILE...): FILEs' dynamic names (nm -D -P OPTION) into OUT.
function(names out opt)
  execute_process(COMMAND ${NM} -D -P ${opt} ${ARGN} OUTPUT_FILE ${out} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cxx-runtime: ${NM} cannot read ${ARGN}: ${err}")
  endif()
endfunction()

# awk(PROGRAM FILE...): runs PROGRAM over FILEs; a failure ends the script.
function(awk program)
  execute_process(COMMAND awk "${program}" ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cxx-runtime: awk failed on ${ARGN}")
  endif()
endfunction()

# The runtime's entry points whose state a second runtime in the process
# must not keep apart (an awk pattern over mangled names).
set(stateful "^(__cxa_|__gxx_|_ZSt(9terminate|10unexpected|13[gs]et_terminate|14[gs]et_unexpected|15[gs]et_new_handler|18uncaught_exception|19uncaught_exceptions|17rethrow_exception|17current_exception)|_ZNSt15__exception_ptr|_ZNSt6locale|_ZNSt8ios_base4Init|_ZN9__gnu_cxx27__verbose_terminate_handler|_Zn[wa]|_Zd[la])")

# The data the loader must still bind, into DIR/open.list from the whole
# runtime FROM: every datum but the classes' tables (vtables, VTTs, type
# descriptions and their names). A program may hold its own copy of a datum,
# or the system runtime share it, so those stay open; the tables are
# read-only and compared by name, so the runtime's own uses of them are bound
# at link time (some 700 look-ups of every process's start).
function(open_list from)
  names(${DIR}/whole-defined.nm --defined-only ${from})
  set(list ${DIR}/open.list)
  awk("BEGIN { print \"{\" > \"${list}\" }
       NF >= 2 && $2 ~ /^[BDGRSVu]$/ && $1 !~ /^_ZT[VTIS]/ {
         n = $1; sub(/@.*/, \"\", n); print \"  \" n \";\" > \"${list}\" }
       END { print \"};\" > \"${list}\" }"
      ${DIR}/whole-defined.nm)
endfunction()

if(MODE STREQUAL "whole")
  link(${whole}.open)
  open_list(${whole}.open)
  link(${whole} -Wl,--dynamic-list=${DIR}/open.list)
  file(REMOVE ${whole}.open)
  file(REMOVE ${stamp})
  put(${whole})
elseif(MODE STREQUAL "trim")
  file(STRINGS ${FILES} files)
  # Every dynamic name counts, defined ones too: a program holds its own
  # copy of a datum it reads directly, which the runtime must still export.
  names(${DIR}/used.nm --dynamic ${files})
  names(${DIR}/defined.nm --defined-only ${whole})
  # The libraries the files load are bound to this runtime first, the
  # system's C++ libraries among them (built against the system runtime):
  # what they ask for is kept too, or they would reach the system runtime's
  # copy, whose state is its own.
  execute_process(COMMAND ldd ${files} OUTPUT_VARIABLE loads ERROR_QUIET)
  string(REGEX MATCHALL "=> /[^ \n]+ \\(" loads "${loads}")
  set(system)
  foreach(line IN LISTS loads)
    string(REGEX REPLACE "^=> (.*) \\($" "\\1" lib "${line}")
    list(APPEND system ${lib})
  endforeach()
  list(REMOVE_DUPLICATES system)
  file(WRITE ${DIR}/system.nm "")
  if(system)
    names(${DIR}/system.nm --undefined-only ${system})
  endif()
  # "name[@version] type [value size]" lines; a file's own line ends in a
  # colon. Exported: the names the files ask for, and writable data (the
  # streams, the facets' ids, counters) whatever they ask: a system library
  # linked against the system's runtime, loaded beside this one, then
  # shares its one copy. The other names are kept for the check below.
  # Also kept whatever anyone asks: the functions with state behind them
  # (exception handling, the handlers, locales, stream start-up, allocation),
  # so a library built against the system runtime and loaded later, outside
  # that list, still shares this runtime's state for them.
  awk("{ n = $1; sub(/@.*/, \"\", n) }
       FILENAME != ARGV[3] && NF >= 2 { used[n] = 1; next }
       FILENAME == ARGV[3] && NF >= 2 && $1 !~ /:$/ {
         if ($2 ~ /^[BDGSVu]$/ || (n in used) || n ~ /${stateful}/) keep[n] = 1; else rest[n] = 1 }
       END {
         printf \"\" > \"${DIR}/keep.names\"
         for (n in keep) print n > \"${DIR}/keep.names\"
         printf \"\" > \"${DIR}/hidden.names\"
         for (n in rest) print n > \"${DIR}/hidden.names\" }"
      ${DIR}/used.nm ${DIR}/system.nm ${DIR}/defined.nm)
  file(STRINGS ${DIR}/keep.names keep)
  list(SORT keep)
  list(JOIN keep ";\n  " text)
  set(map "{\n global:\n  ${text};\n local: *;\n};\n")
  file(WRITE ${DIR}/trimmed.map.new "${map}")
  set(trimmed ${DIR}/libtvcxx-trimmed.so)
  set(old)
  if(EXISTS ${DIR}/trimmed.map AND EXISTS ${trimmed})
    file(READ ${DIR}/trimmed.map old)
  endif()
  if(NOT old STREQUAL map OR ${whole} IS_NEWER_THAN ${trimmed})
    link(${trimmed} -Wl,--gc-sections -Wl,--version-script=${DIR}/trimmed.map.new
         -Wl,--dynamic-list=${DIR}/open.list)
  endif()
  file(RENAME ${DIR}/trimmed.map.new ${DIR}/trimmed.map)
  put(${trimmed})
  file(TOUCH ${stamp})
elseif(MODE STREQUAL "check")
  if(NOT EXISTS ${stamp})
    return()
  endif()
  string(RANDOM LENGTH 8 tag)
  set(nm_out ${DIR}/check.${tag}.nm)
  names(${nm_out} --dynamic ${FILE})
  execute_process(COMMAND awk "FILENAME == ARGV[1] { hidden[$1] = 1; next }
                               { n = $1; sub(/@.*/, \"\", n); if (NF >= 2 && (n in hidden)) { print n; exit } }"
                          ${DIR}/hidden.names ${nm_out}
                  OUTPUT_VARIABLE missing RESULT_VARIABLE rc)
  file(REMOVE ${nm_out})
  if(NOT rc EQUAL 0 OR NOT missing STREQUAL "")
    file(REMOVE ${stamp})
    put(${whole})
  endif()
else()
  message(FATAL_ERROR "cxx-runtime: MODE is whole, trim or check")
endif()
