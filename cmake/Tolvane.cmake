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
