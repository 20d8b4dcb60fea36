# The tiers of the libraries and the check that holds them.
#
# Every library target is placed in one tier by a tolvane_tier() row (the
# project's rows are cmake/TolvaneTiers.cmake). A library may link libraries
# of its own tier and of the tiers below it, never one of a higher tier;
# programs (executables) sit above every library. tolvane_check_tiers(),
# called once every target is defined, walks each target's LINK_LIBRARIES
# and INTERFACE_LINK_LIBRARIES and fails the configure on a library without
# a row, a link to a higher tier, or a link from shipped code to test code.
#
# Test code stands outside the tiers and may link anything. It is
# recognised by where it is defined or by a mark:
#   - a target defined in a folder named test or testing, or anywhere under
#     the tree's fuzz/ or bench/;
#   - a target marked by tolvane_test_only() (tolvane_test_program and
#     tolvane_test_module mark theirs).
#
# This file depends on nothing else of the project, so that a scratch
# project can include it to test the check itself.

set(TOLVANE_TIERS base engine services system programs)

# tolvane_tier(TIER target...)
# Places the named library targets in TIER.
function(tolvane_tier tier)
  if(NOT tier IN_LIST TOLVANE_TIERS)
    message(FATAL_ERROR "tolvane_tier: no tier '${tier}' (tiers: ${TOLVANE_TIERS})")
  endif()
  foreach(target IN LISTS ARGN)
    get_property(placed GLOBAL PROPERTY TOLVANE_TIER_OF_${target})
    if(placed)
      message(FATAL_ERROR "tolvane_tier: ${target} is placed twice (${placed} and ${tier})")
    endif()
    set_property(GLOBAL PROPERTY TOLVANE_TIER_OF_${target} ${tier})
    set_property(GLOBAL APPEND PROPERTY TOLVANE_TIER_ROWS ${target})
  endforeach()
endfunction()

# tolvane_test_only(target...)
# Marks targets that only tests, fuzz harnesses and benchmarks use, defined
# outside their folders: they need no tier, and no shipped target may link
# them.
function(tolvane_test_only)
  set_target_properties(${ARGN} PROPERTIES TOLVANE_TEST_ONLY TRUE)
endfunction()

# Whether a target is test code (see above).
function(tolvane__is_test_code target out)
  get_target_property(marked ${target} TOLVANE_TEST_ONLY)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  if(marked OR "/${rel}/" MATCHES "/(test|testing)/" OR rel MATCHES "^(fuzz|bench)(/|$)")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The project's own targets a target links, directly or through its
# interface. Items in generator expressions ($<LINK_ONLY:x>,
# $<LINK_LIBRARY:FEATURE,x>) count by the target names inside them;
# imported targets and plain library names are outside the project.
function(tolvane__linked_targets target out)
  set(found)
  foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(items ${target} ${prop})
    if(NOT items)
      continue()
    endif()
    foreach(item IN LISTS items)
      set(names "${item}")
      if(item MATCHES "\\$<")
        string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*" names "${item}")
      endif()
      foreach(name IN LISTS names)
        if(NOT TARGET "${name}")
          continue()
        endif()
        get_target_property(aliased ${name} ALIASED_TARGET)
        if(aliased)
          set(name ${aliased})
        endif()
        get_target_property(imported ${name} IMPORTED)
        if(NOT imported)
          list(APPEND found ${name})
        endif()
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Every target defined in a folder and the folders below it.
function(tolvane__targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    tolvane__targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# tolvane_check_tiers()
# Called once, after the last target is defined.
function(tolvane_check_tiers)
  tolvane__targets_below(${CMAKE_SOURCE_DIR} targets)
  set(problems)
  set(libraries)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    tolvane__is_test_code(${target} test_code)
    if(test_code)
      continue()
    endif()
    # A program sits above every library; a library has the tier of its row.
    set(kind library)
    set(tier programs)
    if(type STREQUAL "EXECUTABLE")
      set(kind program)
    else()
      list(APPEND libraries ${target})
      get_property(tier GLOBAL PROPERTY TOLVANE_TIER_OF_${target})
      if(NOT tier)
        list(APPEND problems "library ${target} has no tier: give it a row in cmake/TolvaneTiers.cmake")
        continue()
      endif()
    endif()
    list(FIND TOLVANE_TIERS ${tier} rank)
    tolvane__linked_targets(${target} linked)
    foreach(dep IN LISTS linked)
      tolvane__is_test_code(${dep} dep_test_code)
      if(dep_test_code)
        list(APPEND problems "${kind} ${target} (tier ${tier}) links ${dep}, which is test code")
        continue()
      endif()
      get_target_property(dep_type ${dep} TYPE)
      get_property(dep_tier GLOBAL PROPERTY TOLVANE_TIER_OF_${dep})
      if(dep_type STREQUAL "EXECUTABLE" OR NOT dep_tier)
        continue()  # a program's exports; a library without a row is reported on its own
      endif()
      list(FIND TOLVANE_TIERS ${dep_tier} dep_rank)
      if(dep_rank GREATER rank)
        list(APPEND problems
             "${kind} ${target} (tier ${tier}) links ${dep} (tier ${dep_tier}), a higher tier")
      endif()
    endforeach()
  endforeach()
  # A row for a library that is not there is left over from a removed one.
  get_property(rows GLOBAL PROPERTY TOLVANE_TIER_ROWS)
  foreach(row IN LISTS rows)
    if(NOT row IN_LIST libraries)
      list(APPEND problems "the tier row of ${row} names no library of the build")
    endif()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " text)
    list(JOIN TOLVANE_TIERS " < " order)
    message(FATAL_ERROR "Tier check failed:\n  ${text}\n"
                        "A library links only its own tier and those below: ${order}.")
  endif()
endfunction()
