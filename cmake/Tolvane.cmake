# Shared helpers for the project's CMake files.

# tolvane_test(NAME SOURCES src... [LIBS lib...])
# One GoogleTest executable registered with CTest. Tests run with the build's
# bin/ directory in TOLVANE_BIN so they can drive the real programs.
function(tolvane_test name)
  if(NOT TOLVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE TOLVANE_BIN="${CMAKE_BINARY_DIR}/bin"
                                             TOLVANE_SOURCE="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "TOLVANE_BIN=${CMAKE_BINARY_DIR}/bin")
endfunction()

find_package(Threads REQUIRED)

# tolvane_fuzzer(NAME SOURCES src... [LIBS lib...] [INCLUDES dir...])
# A libFuzzer harness: SOURCES define LLVMFuzzerTestOneInput. Every build makes
# NAME_replay, which feeds each file of the folder's corpus/ to the harness and
# runs as a CTest test (under the sanitizers in the test build). With clang and
# -DTOLVANE_FUZZ=ON the real fuzzer NAME_fuzz is built too (scripts/dev fuzz).
function(tolvane_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(TOLVANE_TESTS)
    add_executable(${name}_replay ${F_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/replay/replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    target_include_directories(${name}_replay PRIVATE ${F_INCLUDES})
    set_target_properties(${name}_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_test(NAME fuzz_replay.${name}
             COMMAND ${name}_replay ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  endif()
  if(TOLVANE_FUZZ)
    add_executable(${name}_fuzz ${F_SOURCES})
    target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name}_fuzz PRIVATE ${F_LIBS})
    target_include_directories(${name}_fuzz PRIVATE ${F_INCLUDES})
    set_target_properties(${name}_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endif()
endfunction()
