# cmake -D NM=<nm> -D OUT=<prefix> -P object-names.cmake -- <object files...>
# The global names a target's objects use (OUT.use: each name they leave
# undefined), define (OUT.def) and use without defining (OUT.ext), one a
# line, sorted bytewise.
cmake_policy(VERSION 3.25)
math(EXPR last "${CMAKE_ARGC} - 1")
set(objects)
set(seen_dashes OFF)
foreach(i RANGE 1 ${last})
  set(a "${CMAKE_ARGV${i}}")
  if(seen_dashes)
    list(APPEND objects "${a}")
  elseif(a STREQUAL "--")
    set(seen_dashes ON)
  endif()
endforeach()
if(NOT NM OR NOT OUT)
  message(FATAL_ERROR "object-names: usage: cmake -DNM=nm -DOUT=prefix -P object-names.cmake -- objects")
endif()
set(raw ${OUT}.nm)
file(WRITE ${raw} "")
if(objects)
  execute_process(COMMAND ${NM} -g -P ${objects} OUTPUT_FILE ${raw} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "object-names: ${NM} cannot read the objects of ${OUT}")
  endif()
endif()
# "name type value size" lines; the lines naming each object end in a colon.
# Lower-case w and v are weak references: undefined unless a value follows.
execute_process(COMMAND awk -v use=${OUT}.use.raw -v def=${OUT}.def.raw
  "NF >= 2 && ($2 == \"U\" || (($2 == \"w\" || $2 == \"v\") && NF == 2)) { print $1 > use; next }
   NF >= 2 { print $1 > def }
   END { printf \"\" > use; printf \"\" > def }" ${raw} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "object-names: awk failed on ${raw}")
endif()
# OUT.ext: the names used and not defined by the objects themselves: a
# program's or a library's own definition is the one its calls reach.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C sort -u -o ${OUT}.use.raw ${OUT}.use.raw
                RESULT_VARIABLE rc1)
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C sort -u -o ${OUT}.def.raw ${OUT}.def.raw
                RESULT_VARIABLE rc2)
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "object-names: sort failed on ${OUT}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C comm -23 ${OUT}.use.raw ${OUT}.def.raw
                OUTPUT_FILE ${OUT}.ext.raw RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "object-names: comm failed on ${OUT}")
endif()
# A list left as it was keeps its time, so the libraries reading it are not
# linked again when an object changed but the names it uses did not.
foreach(kind use def ext)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C sort -u -o ${OUT}.${kind}.new ${OUT}.${kind}.raw
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "object-names: sort failed on ${OUT}.${kind}.raw")
  endif()
  file(COPY_FILE ${OUT}.${kind}.new ${OUT}.${kind} ONLY_IF_DIFFERENT)
  file(REMOVE ${OUT}.${kind}.raw ${OUT}.${kind}.new)
endforeach()
file(REMOVE ${raw})
