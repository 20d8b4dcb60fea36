# The sanitizer tree's precompiled standard headers.
#
# Three quarters of a clean test build is our own libraries and programs,
# and most of each of their sources' compile time is parsing the standard
# library's headers again.  In the sanitizer tree every C++ target that has
# no precompiled header of its own reuses one of two hosts (position
# independent code for libraries, position independent executables for
# programs); the release tree parses as written, so a source that forgets an
# include still fails there.  GCC checks that a header is valid for each use
# and parses the text instead when it is not, so a target whose flags differ
# is only slower, never built differently.
option(TOLVANE_CODE_PCH "Precompile the standard headers for the sanitizer tree's libraries and programs" ON)

set(TOLVANE__CODE_PCH_HEADERS
    algorithm cerrno climits cstdarg cstddef cstdint cstdio cstdlib cstring ctime
    functional map memory mutex set sstream string unordered_map utility vector
    fcntl.h sys/stat.h unistd.h)

function(tolvane__code_pch_hosts)
  set(dir ${CMAKE_BINARY_DIR}/code_pch)
  set(text "// Generated: the standard headers most of our sources include.\n")
  foreach(h IN LISTS TOLVANE__CODE_PCH_HEADERS)
    string(APPEND text "#include <${h}>\n")
  endforeach()
  file(WRITE ${dir}/code_pch.h.new "${text}")
  # Rewritten only when it changes, so a configure does not rebuild the tree.
  file(COPY_FILE ${dir}/code_pch.h.new ${dir}/code_pch.h ONLY_IF_DIFFERENT)
  file(WRITE ${dir}/lib.cpp "// Generated: the host of the libraries' precompiled standard headers.\n")
  file(WRITE ${dir}/exe.cpp "// Generated: the host of the programs' precompiled standard headers.\nint main() { return 0; }\n")
  add_library(tolvane_code_pch_lib OBJECT ${dir}/lib.cpp)
  set_target_properties(tolvane_code_pch_lib PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_executable(tolvane_code_pch_exe ${dir}/exe.cpp)
  set_target_properties(tolvane_code_pch_exe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir})
  foreach(host tolvane_code_pch_lib tolvane_code_pch_exe)
    target_precompile_headers(${host} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${dir}/code_pch.h>")
    tolvane__pch_launcher(${host})
  endforeach()
endfunction()

# Called once every folder is added.
function(tolvane_apply_code_pch)
  if(NOT TOLVANE_SANITIZE OR NOT TOLVANE_CODE_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  tolvane__code_pch_hosts()
  tolvane__targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    if(t MATCHES "^tolvane_code_pch_")
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set(host tolvane_code_pch_exe)
    elseif(type MATCHES "^(SHARED|MODULE|STATIC|OBJECT)_LIBRARY$")
      set(host tolvane_code_pch_lib)
    else()
      continue()
    endif()
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR reuse)
      continue()
    endif()
    # Test programs compile at their own optimisation and sanitizer levels:
    # the header would not be valid for them.
    get_target_property(opts ${t} COMPILE_OPTIONS)
    if(opts AND opts MATCHES "(^|;)(-O0|-fno-sanitize=)")
      continue()
    endif()
    get_target_property(pic ${t} POSITION_INDEPENDENT_CODE)
    if(NOT pic AND NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    set(cxx OFF)
    foreach(src IN LISTS sources)
      if(src MATCHES "\\.(cpp|cc|cxx)$")
        set(cxx ON)
        break()
      endif()
    endforeach()
    if(NOT cxx)
      continue()
    endif()
    target_precompile_headers(${t} REUSE_FROM ${host})
    tolvane__pch_launcher(${t})
  endforeach()
endfunction()
