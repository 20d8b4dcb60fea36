# tolvane_trim_exports()
# Each shared library of the project exports of its C++ functions only those
# another target of the build names (cmake/shared-link.cmake): the loader
# reads a library's table of exported names in every process that maps it,
# and fault-around maps the whole table for a few dozen look-ups. Functions
# of C linkage (the entry points looked up by name), data objects and class
# tables stay exported. Trees that build the tests keep every name: the
# tests call the modules' own functions and put stand-ins in place of them.
# Called once, after the last target is defined.
option(TOLVANE_TRIM_EXPORTS "Shared libraries export only the C++ functions other targets name"
       ${TOLVANE_BIND_LOCAL})
# Programs the build runs to make files that other targets' sources need (the
# repository schemas): the libraries they link are linked before most
# objects exist, so they keep all their names. A program added to a custom
# command shows as a dependency cycle through it until it is named here.
set(TOLVANE_BUILD_TOOLS tvddl)

# The project's targets whose objects can name a library's functions.
function(tolvane__name_sources out)
  tolvane__targets_below(${CMAKE_SOURCE_DIR} targets)
  set(found)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(imported ${t} IMPORTED)
    get_target_property(sources ${t} SOURCES)
    if(imported OR NOT sources)
      continue()
    endif()
    list(APPEND found ${t})
  endforeach()
  # An archive left out of the default build that no target links reaches no
  # process (a layer's model for its own tests, in a tree without them): its
  # objects name no library's functions, and are not compiled to list them.
  set(linked)
  foreach(t IN LISTS found)
    tolvane__linked_targets(${t} l)
    list(APPEND linked ${l})
  endforeach()
  list(REMOVE_DUPLICATES linked)
  set(kept)
  foreach(t IN LISTS found)
    get_target_property(type ${t} TYPE)
    get_target_property(excluded ${t} EXCLUDE_FROM_ALL)
    if(type STREQUAL "STATIC_LIBRARY" AND excluded AND NOT t IN_LIST linked)
      continue()
    endif()
    list(APPEND kept ${t})
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# The target and every project target it links, directly or not (kept once
# computed).
function(tolvane__link_closure target out)
  get_property(done GLOBAL PROPERTY TOLVANE__CLOSURE_OF_${target} SET)
  if(NOT done)
    set(closure ${target})
    set(todo ${target})
    while(todo)
      list(POP_FRONT todo t)
      tolvane__linked_targets(${t} more)
      foreach(m IN LISTS more)
        if(NOT m IN_LIST closure)
          list(APPEND closure ${m})
          list(APPEND todo ${m})
        endif()
      endforeach()
    endwhile()
    set_property(GLOBAL PROPERTY TOLVANE__CLOSURE_OF_${target} ${closure})
  endif()
  get_property(closure GLOBAL PROPERTY TOLVANE__CLOSURE_OF_${target})
  set(${out} ${closure} PARENT_SCOPE)
endfunction()

# The targets that must be built before the objects of TARGET are compiled:
# the dependencies given by hand to it and to everything it links (a daemon
# its tests start, a program a bench drives), with what those link.
function(tolvane__built_before_objects target out)
  tolvane__link_closure(${target} closure)
  set(before)
  foreach(t IN LISTS closure)
    # Sources a custom command makes are made once all that target links is
    # built, and its users' objects wait for them.
    get_property(made GLOBAL PROPERTY TOLVANE__MADE_SOURCES_${t} SET)
    if(NOT made)
      set(has OFF)
      get_target_property(srcs ${t} SOURCES)
      foreach(src IN LISTS srcs)
        if(src MATCHES "_verid\\.cpp$" OR src MATCHES "\\$<")
          continue()
        endif()
        get_source_file_property(generated ${src} TARGET_DIRECTORY ${t} GENERATED)
        if(generated)
          set(has ON)
          break()
        endif()
      endforeach()
      set_property(GLOBAL PROPERTY TOLVANE__MADE_SOURCES_${t} ${has})
    endif()
    get_property(has GLOBAL PROPERTY TOLVANE__MADE_SOURCES_${t})
    if(has)
      tolvane__link_closure(${t} tc)
      list(REMOVE_ITEM tc ${t})
      list(APPEND before ${tc})
    endif()
    get_target_property(deps ${t} MANUALLY_ADDED_DEPENDENCIES)
    set(todo ${deps})
    while(todo)
      list(POP_FRONT todo d)
      if(NOT TARGET ${d} OR d IN_LIST before)
        continue()
      endif()
      tolvane__link_closure(${d} dc)
      list(APPEND before ${dc})
      get_target_property(more ${d} MANUALLY_ADDED_DEPENDENCIES)
      if(more)
        list(APPEND todo ${more})
      endif()
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES before)
  set(${out} ${before} PARENT_SCOPE)
endfunction()

function(tolvane_trim_exports)
  if(NOT TOLVANE_TRIM_EXPORTS OR NOT CMAKE_GENERATOR MATCHES "Ninja" OR NOT CMAKE_NM OR NOT CMAKE_READELF
     OR TOLVANE_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  set(work ${CMAKE_BINARY_DIR}/CMakeFiles/tolvane_exports)
  tolvane__name_sources(sources)
  set(whole)
  foreach(t IN LISTS TOLVANE_BUILD_TOOLS)
    if(TARGET ${t})
      tolvane__link_closure(${t} c)
      list(APPEND whole ${c})
    endif()
  endforeach()

  # One pair of lists a target: the names its objects leave undefined and
  # those they define. Written only when they change, so a library links
  # again only when what the others name of it may have changed.
  foreach(t IN LISTS sources)
    set(p ${work}/names/${t})
    add_custom_command(OUTPUT ${p}.use ${p}.def ${p}.ext
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOUT=${p} -P ${CMAKE_SOURCE_DIR}/cmake/object-names.cmake
              -- $<TARGET_OBJECTS:${t}>
      DEPENDS $<TARGET_OBJECTS:${t}> ${CMAKE_SOURCE_DIR}/cmake/object-names.cmake
      COMMENT "Listing the names of ${t}'s objects"
      VERBATIM COMMAND_EXPAND_LISTS)
    list(APPEND all_lists ${p}.use ${p}.def ${p}.ext)
    tolvane__built_before_objects(${t} before)
    set_property(GLOBAL PROPERTY TOLVANE__BEFORE_${t} ${before})
  endforeach()
  add_custom_target(tolvane_object_names DEPENDS ${all_lists})
  # The archives and object sets some library takes in.
  set(in_libraries)
  foreach(t IN LISTS sources)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY)$")
      tolvane__link_closure(${t} c)
      list(APPEND in_libraries ${c})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES in_libraries)

  foreach(lib IN LISTS sources)
    get_target_property(type ${lib} TYPE)
    if(NOT type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY)$" OR lib IN_LIST whole)
      continue()
    endif()
    # The library's own objects, and those of the archives it takes whole,
    # name its functions from inside.
    set(inside ${lib})
    get_target_property(links ${lib} LINK_LIBRARIES)
    foreach(l IN LISTS links)
      if(l MATCHES "WHOLE_ARCHIVE,([A-Za-z0-9_]+)>")
        list(APPEND inside ${CMAKE_MATCH_1})
      endif()
    endforeach()
    set(lists)
    set(keep_all OFF)
    foreach(t IN LISTS sources)
      if(t IN_LIST inside)
        continue()
      endif()
      # Objects compiled only once the library is linked cannot be read
      # before its link. A program's link then fails on any name it needs
      # and the library hides, so the build shows it; a library's would
      # fail only when run, so a library keeps every name for objects that
      # end in another library.
      get_property(before GLOBAL PROPERTY TOLVANE__BEFORE_${t})
      if(lib IN_LIST before)
        get_target_property(ttype ${t} TYPE)
        if(NOT ttype STREQUAL "EXECUTABLE" AND t IN_LIST in_libraries)
          set(keep_all ON)
          break()
        endif()
        continue()
      endif()
      # A program's or a library's own definition of a name is the one its
      # calls reach (shared libraries bind their own functions in these
      # trees), so only the names it uses without defining count; an
      # archive's objects may meet their definitions elsewhere.
      get_target_property(ttype ${t} TYPE)
      if(ttype MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
        list(APPEND lists ${work}/names/${t}.ext)
      else()
        list(APPEND lists ${work}/names/${t}.use)
      endif()
    endforeach()
    if(keep_all)
      list(APPEND whole ${lib})
      continue()
    endif()
    list(JOIN lists "\n" text)
    file(GENERATE OUTPUT ${work}/${lib}.names CONTENT "${text}\n")
    get_target_property(bind ${lib} TOLVANE_BIND_TABLES)
    if(bind)
      set(bind_arg ON)
    else()
      set(bind_arg OFF)
    endif()
    # A library that lists the names others look up in it by name
    # (TOLVANE_LATE_NAMES) exports its other C functions only when named.
    get_target_property(late ${lib} TOLVANE_LATE_NAMES)
    set(late_arg)
    if(late)
      set(late_arg -DLATE=${late})
    else()
      set(late)
    endif()
    set_property(TARGET ${lib} PROPERTY RULE_LAUNCH_LINK
                 "${CMAKE_COMMAND} -DWORK=${work} -DREADELF=${CMAKE_READELF} -DBIND=${bind_arg} -DNAMES=${work}/${lib}.names ${late_arg} -P ${CMAKE_SOURCE_DIR}/cmake/shared-link.cmake --")
    set_property(TARGET ${lib} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/shared-link.cmake
                                                            ${work}/${lib}.names ${lists} ${late})
  endforeach()
  list(REMOVE_DUPLICATES whole)
  message(STATUS "Shared libraries keeping all their names: ${whole}")
endfunction()
