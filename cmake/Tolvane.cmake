# Shared helpers for the project's CMake files.

# tolvane_tier() rows and tolvane_test_only(): the tiers of the libraries.
include(TolvaneTierCheck)

# Test programs and the programs only tests run are built into test-bin/,
# apart from the deliverables in bin/: a release tree's bin/ holds only what
# ships, and nothing in bin/ is found beside a test by accident.
set(TOLVANE_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/test-bin)

# tolvane_test_program(TARGET)
# Puts a program that only tests run (a fixture, a recording stand-in) into
# the test programs' folder; tests find it through tv_testing::test_bin_dir().
function(tolvane_test_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TOLVANE_TEST_BIN_DIR})
  tolvane_test_only(${target})
  # In the sanitizer tree the code under test is optimised; the tests' own
  # code, mostly GoogleTest's expanded macros, compiles three times faster
  # unoptimised and with line tables only, and runs no slower to speak of.
  # The sanitizers' checks stay on the libraries and programs under test:
  # on the tests' own code the undefined-behaviour checks cost a third of
  # its compile time and the address checks another third. The programs
  # still link the address sanitizer's runtime, so every allocation, the
  # library calls it watches and the leak check at exit are as before.
  if(TOLVANE_SANITIZE)
    target_compile_options(${target} PRIVATE -O0 -g1 -fno-sanitize=undefined -fno-sanitize=address)
  endif()
endfunction()

# tolvane_hidden_copies(VAR SOURCE...)
# Other libraries' sources that a library of this folder compiles in itself,
# into VAR for its SOURCES, hidden: the copies serve that library alone, so
# it need not link (nor a process map) those libraries for them, and each
# function stays exported by one object among those mapped together.
function(tolvane_hidden_copies var)
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -fvisibility=hidden)
  set(${var} ${ARGN} PARENT_SCOPE)
endfunction()

# tolvane_installed(TARGET...)
# Marks programs and libraries whose folder installs them with a rule of its
# own, so the product's install pass leaves them to it.
function(tolvane_installed)
  set_target_properties(${ARGN} PROPERTIES TOLVANE_OWN_INSTALL ON)
endfunction()

# tolvane_needs_at_run(TARGET DEP...)
# TARGET runs or loads DEP: DEP is built with it. Under Ninja only TARGET's
# link waits for DEP, not its objects, so that a trimmed library's exports
# still count what TARGET's objects name (cmake/TolvaneExports.cmake); other
# generators know no other target's file and wait for the whole target.
function(tolvane_needs_at_run target)
  if(CMAKE_GENERATOR MATCHES "Ninja")
    foreach(dep IN LISTS ARGN)
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${dep}>)
    endforeach()
  else()
    add_dependencies(${target} ${ARGN})
  endif()
endfunction()

# tolvane_test_search_paths()
# Test programs, fixtures and benchmarks also find the libraries only tests
# load, in test-lib/ beside lib/.
# The product's libraries in lib/ find the others in their own folder
# ("$ORIGIN"): the loader expands a library's path from the folder it found
# the library in, so "$ORIGIN/../lib" named one more folder string at each
# level of the tree ("bin/../lib", "bin/../lib/../lib", ...), and the loader
# probes every new string's glibc-hwcaps and tls subfolders, about a hundred
# failed calls a start. Now a program's libraries share its one string.
function(tolvane_test_search_paths)
  tolvane__targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      tolvane__is_test_code(${t} test)
      if(test)
        set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib;$ORIGIN/../test-lib")
      elseif(NOT type STREQUAL "EXECUTABLE")
        get_target_property(dir ${t} LIBRARY_OUTPUT_DIRECTORY)
        get_target_property(rpath ${t} INSTALL_RPATH)
        if((NOT dir OR dir STREQUAL "${CMAKE_BINARY_DIR}/lib") AND rpath STREQUAL "$ORIGIN/../lib")
          set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN")
        endif()
      endif()
    endif()
  endforeach()
endfunction()

# tolvane_cxx_runtime_first()
# Every program that links one of the project's shared libraries (all of them
# C++) names the C++ runtime as its first library. The loader looks a symbol up
# in the program's libraries in that order, and the runtime binds some 1,700 of
# its own symbols as it starts: behind our libraries each of those lookups
# tried theirs first (a tenth of a short command's instructions). Programs
# that link none of them, and so may not need the runtime at all, are left as
# they are. The runtime exports no symbol our libraries define other than
# inline template code, which is the same wherever it is taken from.
function(tolvane_cxx_runtime_first)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  tolvane__targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    # The shared libraries come directly or through a static or interface
    # library's own links.
    get_target_property(todo ${t} LINK_LIBRARIES)
    set(seen)
    while(todo)
      list(POP_FRONT todo lib)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
      if(NOT TARGET ${lib} OR lib IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${lib})
      get_target_property(imported ${lib} IMPORTED)
      if(imported)
        continue()
      endif()
      get_target_property(lib_type ${lib} TYPE)
      if(lib_type STREQUAL "SHARED_LIBRARY")
        target_link_options(${t} BEFORE PRIVATE "LINKER:--push-state,--no-as-needed,-lstdc++,--pop-state")
        break()
      endif()
      get_target_property(more ${lib} INTERFACE_LINK_LIBRARIES)
      if(more)
        list(APPEND todo ${more})
      endif()
    endwhile()
  endforeach()
endfunction()

# tolvane_hot_layout_depends()
# A changed list of hot functions (or section script) links every program
# and library again.
function(tolvane_hot_layout_depends)
  if(NOT TOLVANE__HOT_LAYOUT)
    return()
  endif()
  tolvane__targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      set_property(TARGET ${t} APPEND PROPERTY LINK_DEPENDS ${TOLVANE_HOT_FUNCTIONS}
                                               ${TOLVANE_HOT_SECTIONS})
    endif()
  endforeach()
endfunction()

# tolvane_install_links(DEST PROGRAM NAME...)
# Installs DEST/NAME for each NAME as a link to the installed bin/PROGRAM
# (a type manager answers under one name per operation).
function(tolvane_install_links dest program)
  file(RELATIVE_PATH up /prefix/${dest} /prefix/bin)
  foreach(name IN LISTS ARGN)
    install(CODE "set(d \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dest}\")
file(MAKE_DIRECTORY \"\${d}\")
file(CREATE_LINK \"${up}/${program}\" \"\${d}/${name}\" SYMBOLIC)")
  endforeach()
endfunction()

# Libraries that only tests load (plug-ins that record their calls, loader
# fixtures) are built into test-lib/, never into lib/: lib/ is the product's
# plug-in folder, and nothing in it may answer for a real provider type.
set(TOLVANE_TEST_LIB_DIR ${CMAKE_BINARY_DIR}/test-lib)

# tolvane_test_module(TARGET)
# Puts a library that only tests load into test-lib/; tests find it through
# tv_testing::test_lib_dir() and copy it where they need it.
function(tolvane_test_module target)
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${TOLVANE_TEST_LIB_DIR})
  tolvane_test_only(${target})
endfunction()

# tolvane_test(NAME SOURCES src... [LIBS lib...] [NO_UNITY] [ONE_PROCESS])
# One GoogleTest executable registered with CTest, built into test-bin/.
# Tests run with the build's bin/ directory in TOLVANE_BIN so they can drive
# the real programs.
# Every test reuses one precompiled GoogleTest header (TOLVANE_TEST_PCH), so
# a clean build parses gtest.h once instead of once per test source.
option(TOLVANE_TEST_PCH "Precompile the GoogleTest header for the tests" ON)
option(TOLVANE_TEST_UNITY "Compile each test program's sources as one unit" ON)

# The compiler launcher of sources that use a precompiled header: ccache
# caches such compilations only when told that its defines and time macros may
# be taken as they are.
function(tolvane__pch_launcher target)
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
                 env CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endfunction()

# The target whose precompiled header the tests reuse: compiled with the
# tests' own flags and definitions, so the header is valid for all of them.
function(tolvane__test_pch)
  if(TARGET tolvane_test_pch)
    return()
  endif()
  set(src ${CMAKE_BINARY_DIR}/tolvane_test_pch.cpp)
  file(WRITE ${src} "// Generated: the host of the tests' precompiled GoogleTest header.\n")
  add_executable(tolvane_test_pch ${src})
  tolvane_test_program(tolvane_test_pch)
  target_link_libraries(tolvane_test_pch PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(tolvane_test_pch PRIVATE TOLVANE_BIN="${CMAKE_BINARY_DIR}/bin"
                                                      TOLVANE_SOURCE="${CMAKE_SOURCE_DIR}")
  target_precompile_headers(tolvane_test_pch PRIVATE <gtest/gtest.h>)
  tolvane__pch_launcher(tolvane_test_pch)
endfunction()

# The tests' scratch folder (their TMPDIR). The engine syncs every commit
# and the tools write beside and rename; on a disk those syncs cost the
# suite more time than its checks. A memory file system keeps what a killed
# process wrote just as a disk does, which is all the crash tests observe.
# Empty: /dev/shm when it is a memory file system with room to spare,
# otherwise the system's own temporary folder.
set(TOLVANE_TEST_TMPDIR "" CACHE PATH "Scratch folder of the tests (TMPDIR); empty: chosen at configure time")
set(TOLVANE__TEST_TMPDIR "${TOLVANE_TEST_TMPDIR}")
if(NOT TOLVANE__TEST_TMPDIR AND IS_DIRECTORY /dev/shm)
  execute_process(COMMAND stat -f -c "%T %a %S" /dev/shm OUTPUT_VARIABLE shm RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND shm MATCHES "^tmpfs ([0-9]+) ([0-9]+)$")
    # Free blocks times block size, in MiB: a parallel run keeps a few
    # hundred megabytes of repositories at a time.
    math(EXPR free_mb "${CMAKE_MATCH_1} / 1024 * ${CMAKE_MATCH_2} / 1024")
    if(free_mb GREATER_EQUAL 2048)
      set(TOLVANE__TEST_TMPDIR /dev/shm)
    endif()
  endif()
endif()
# The test properties that name the scratch folder, when one is chosen.
set(TOLVANE__TEST_TMPDIR_PROPERTIES)
if(TOLVANE__TEST_TMPDIR)
  set(TOLVANE__TEST_TMPDIR_PROPERTIES ENVIRONMENT_MODIFICATION "TMPDIR=set:${TOLVANE__TEST_TMPDIR}")
endif()

function(tolvane_test name)
  if(NOT TOLVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "NO_UNITY;ONE_PROCESS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  tolvane_test_program(${name})
  # A test program's sources compile as one unit: GoogleTest's templates are
  # instantiated and the precompiled header loaded once instead of once per
  # source.  NO_UNITY for a program whose sources cannot share one unit.
  if(TOLVANE_TEST_UNITY AND NOT T_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    # GCC takes a fixture in an anonymous namespace of an included source
    # for one of a header; each source is its own main file in truth.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE TOLVANE_BIN="${CMAKE_BINARY_DIR}/bin"
                                             TOLVANE_SOURCE="${CMAKE_SOURCE_DIR}")
  if(TOLVANE_TEST_PCH)
    tolvane__test_pch()
    target_precompile_headers(${name} REUSE_FROM tolvane_test_pch)
    tolvane__pch_launcher(${name})
    # Loading the header costs more than it saves in a source without tests.
    foreach(src IN LISTS T_SOURCES)
      get_filename_component(path ${src} ABSOLUTE)
      file(READ ${path} text)
      if(NOT text MATCHES "gtest|TEST")
        set_source_files_properties(${src} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endif()
  # ONE_PROCESS: a program whose tests share a world made once for them all
  # (SetUpTestSuite) runs as one test, so the world is not made again for
  # each of its tests in a process of its own.
  if(T_ONE_PROCESS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "TOLVANE_BIN=${CMAKE_BINARY_DIR}/bin"
                                            TIMEOUT 1800 ${TOLVANE__TEST_TMPDIR_PROPERTIES})
  else()
    tolvane__listed_tests(tests ${T_SOURCES})
    foreach(t IN LISTS tests)
      if(TEST ${t})
        set(tests "")
        break()
      endif()
    endforeach()
    if(tests)
      # Each test in a process of its own, named as discovery would name it.
      # A name that selects nothing fails instead of passing empty.
      foreach(t IN LISTS tests)
        add_test(NAME ${t} COMMAND ${name} --gtest_filter=${t})
        set_tests_properties(${t} PROPERTIES ENVIRONMENT "TOLVANE_BIN=${CMAKE_BINARY_DIR}/bin"
                                             FAIL_REGULAR_EXPRESSION "Running 0 tests"
                                             ${TOLVANE__TEST_TMPDIR_PROPERTIES})
      endforeach()
    else()
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                           PROPERTIES ENVIRONMENT "TOLVANE_BIN=${CMAKE_BINARY_DIR}/bin"
                                      ${TOLVANE__TEST_TMPDIR_PROPERTIES})
    endif()
  endif()
endfunction()

# tolvane__listed_tests(OUT src...)
# The "Suite.Name" of every TEST and TEST_F in the sources, read from the
# text, so a build need not start each sanitized test program to list them.
# Empty when a source holds a form the text cannot list (parameterised or
# typed tests, disabled tests, a TEST token the pattern misses): those
# programs are asked for their list after they are built.
function(tolvane__listed_tests out)
  set(found)
  foreach(src IN LISTS ARGN)
    get_filename_component(path ${src} ABSOLUTE)
    file(READ ${path} text)
    if(text MATCHES "TEST_P|TYPED_TEST|INSTANTIATE_TEST|DISABLED_|define[^\n]*TEST")
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
    string(REGEX MATCHALL "(^|\n)[ \t]*TEST(_F)?\\([ \t\n]*[A-Za-z0-9_]+[ \t\n]*,[ \t\n]*[A-Za-z0-9_]+[ \t\n]*\\)"
           heads "${text}")
    string(REGEX MATCHALL "(^|\n)[ \t]*TEST(_F)?\\(" tokens "${text}")
    list(LENGTH heads nheads)
    list(LENGTH tokens ntokens)
    if(NOT nheads EQUAL ntokens)
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
    foreach(h IN LISTS heads)
      string(REGEX REPLACE ".*TEST(_F)?\\([ \t\n]*([A-Za-z0-9_]+)[ \t\n]*,[ \t\n]*([A-Za-z0-9_]+).*"
             "\\2.\\3" t "${h}")
      list(APPEND found ${t})
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

find_package(Threads REQUIRED)

# lld links the hundred-odd programs of a test build with less work than
# the default linker; used when the compiler can reach it.
option(TOLVANE_LLD "Link with lld when it is installed" ON)
if(TOLVANE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" TOLVANE_HAVE_LLD)
  if(TOLVANE_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# A short command's resident memory is mostly the code pages it touches, and
# each page faulted in maps its whole read-around window: optimised trees
# linked with lld put every function in a section of its own and place the
# functions short commands run side by side, in the order of
# cmake/hot-functions.txt (scripts/hot-functions writes it), followed there by
# the small data they name where an object keeps a section a datum. A name
# the code no longer has is skipped, so a stale list only costs layout.
option(TOLVANE_HOT_LAYOUT "Optimised builds linked with lld lay the hot functions out together" ON)
set(TOLVANE_HOT_FUNCTIONS ${CMAKE_CURRENT_LIST_DIR}/hot-functions.txt)
set(TOLVANE_HOT_SECTIONS ${CMAKE_CURRENT_LIST_DIR}/hot-sections.ld)
if(TOLVANE_HOT_LAYOUT AND TOLVANE_HAVE_LLD AND NOT TOLVANE_SANITIZE AND NOT TOLVANE_FUZZ
   AND EXISTS ${TOLVANE_HOT_FUNCTIONS})
  set(tolvane__hot "$<CONFIG:Release,RelWithDebInfo>")
  add_compile_options("$<${tolvane__hot}:-ffunction-sections>")
  add_link_options("$<${tolvane__hot}:-Wl,--symbol-ordering-file=${TOLVANE_HOT_FUNCTIONS},--no-warn-symbol-ordering>")
  # The start-up code and call stubs just before the code (cmake/hot-sections.ld).
  add_link_options("$<${tolvane__hot}:-Wl,-T,${TOLVANE_HOT_SECTIONS}>")
  set(TOLVANE__HOT_LAYOUT ON)
endif()

# Optimised trees linked with lld keep the relative relocations (vtables,
# tables of pointers) packed as bitmaps: a library's relocation table shrinks
# to a tenth, which the loader reads and keeps mapped in every process. The
# C library's loader applies them only in an object that asks for its packed
# relocation version, which this lld does not add by itself: every link takes
# a small object whose one reference to that version's symbol asks for it (a
# no-op relocation: no lookup, no table entry at start-up).
# Left out where a program so linked does not start.
option(TOLVANE_PACK_RELOCS "Optimised builds linked with lld pack their relative relocations" ON)
if(TOLVANE_PACK_RELOCS AND TOLVANE_HAVE_LLD AND NOT TOLVANE_SANITIZE AND NOT TOLVANE_FUZZ)
  set(tolvane__relr_need ${CMAKE_BINARY_DIR}/CMakeFiles/tolvane_relr_need.o)
  file(WRITE ${CMAKE_BINARY_DIR}/CMakeFiles/tolvane_relr_need.s
"\t.globl\ttolvane_relr_need
\t.symver\ttolvane_relr_need, GLIBC_ABI_DT_RELR@GLIBC_ABI_DT_RELR
\t.section .note.GNU-stack,\"\",@progbits
\t.section .rodata.tolvane_relr_need,\"aR\",@progbits
\t.reloc\t., R_X86_64_NONE, tolvane_relr_need
\t.byte\t0
")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -c -x assembler
                          ${CMAKE_BINARY_DIR}/CMakeFiles/tolvane_relr_need.s -o ${tolvane__relr_need}
                  RESULT_VARIABLE tolvane__relr_rc OUTPUT_QUIET ERROR_QUIET)
  if(tolvane__relr_rc EQUAL 0)
    include(CheckCXXSourceRuns)
    set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=lld -Wl,--pack-dyn-relocs=relr ${tolvane__relr_need})
    check_cxx_source_runs("
struct B { virtual int f() { return 1; } virtual ~B() = default; };
struct D : B { int f() override { return 0; } };
static B *(*make[])() = {[] { return static_cast<B *>(new D); }};
int main() { B *b = make[0](); int r = b->f(); delete b; return r; }" TOLVANE_HAVE_PACKED_RELOCS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(TOLVANE_HAVE_PACKED_RELOCS)
      # A program linked whole (TOLVANE_STATIC) has no loader to ask.
      set(tolvane__relr "$<AND:$<CONFIG:Release,RelWithDebInfo>,$<NOT:$<BOOL:$<TARGET_PROPERTY:TOLVANE_STATIC>>>>")
      add_link_options("$<${tolvane__relr}:-Wl,--pack-dyn-relocs=relr;${tolvane__relr_need}>")
    endif()
  endif()
endif()

# The system's shared C++ runtime binds its own functions and tables through
# the loader (some 1,700 look-ups a process), each process maps its table of
# 6,700 names whole for the few it asks, and it brings in the maths library.
# Optimised trees without the tests link their programs and libraries against
# a runtime of their own instead, lib/libtvcxx.so, linked from the toolchain's
# archive with its functions and its classes' tables bound at link time
# (cmake/cxx-runtime.cmake).
# Once a whole build has linked everything, the copy in lib/ exports only the
# names they hold, and every writable datum, and drops the code nothing
# reaches (its start-up functions lie first, in cmake/hot-functions.txt); a
# later link that names a name it hides puts the whole one back until the
# next whole build. Under its own name no other program finds it, and a
# system library built against the system's runtime still loads that one.
# Left out where a program linked against it does not start and run.
option(TOLVANE_OWN_CXX_RUNTIME "Optimised trees without the tests run on a C++ runtime of their own" ON)
if(TOLVANE_OWN_CXX_RUNTIME AND NOT TOLVANE_TESTS AND TOLVANE_HAVE_LLD AND NOT TOLVANE_SANITIZE
   AND NOT TOLVANE_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_GENERATOR MATCHES "Ninja"
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$" AND CMAKE_NM)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.a
                  OUTPUT_VARIABLE tolvane__rt_archive OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${tolvane__rt_archive}" AND EXISTS "${tolvane__rt_archive}")
    set(TOLVANE__CXX_RT_DIR ${CMAKE_BINARY_DIR}/CMakeFiles/tolvane_cxx_runtime)
    set(tolvane__rt_script ${CMAKE_CURRENT_LIST_DIR}/cxx-runtime.cmake)
    set(tolvane__rt_flags -fuse-ld=lld -Wl,-Bsymbolic-functions)
    set(tolvane__rt_depends ${tolvane__rt_archive} ${tolvane__rt_script})
    if(TOLVANE_HAVE_PACKED_RELOCS)
      list(APPEND tolvane__rt_flags -Wl,--pack-dyn-relocs=relr ${tolvane__relr_need})
    endif()
    if(TOLVANE__HOT_LAYOUT)
      list(APPEND tolvane__rt_flags -Wl,--symbol-ordering-file=${TOLVANE_HOT_FUNCTIONS},--no-warn-symbol-ordering
           -Wl,-T,${TOLVANE_HOT_SECTIONS})
      list(APPEND tolvane__rt_depends ${TOLVANE_HOT_FUNCTIONS} ${TOLVANE_HOT_SECTIONS})
    endif()
    list(JOIN tolvane__rt_flags "|" tolvane__rt_flags_arg)
    set(tolvane__rt_args -DCXX=${CMAKE_CXX_COMPILER} -DNM=${CMAKE_NM} -DARCHIVE=${tolvane__rt_archive}
        "-DLINK_FLAGS=${tolvane__rt_flags_arg}")
    # The check: a program that throws, catches, formats through the
    # standard streams and starts a thread, run against a runtime so built.
    set(chk ${TOLVANE__CXX_RT_DIR}/check)
    file(MAKE_DIRECTORY ${chk})
    file(WRITE ${chk}/check.cpp "
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
int main() {
  std::ostringstream out;
  try { throw std::runtime_error(\"thrown\"); } catch (const std::exception& e) { out << e.what(); }
  std::string s;
  std::thread t([&s] { s = std::to_string(42); });
  t.join();
  std::cout << out.str() << ' ' << s << std::endl;
  return out.str() == \"thrown\" && s == \"42\" ? 0 : 1;
}
")
    file(WRITE ${chk}/libstdc++.so "INPUT(${chk}/libtvcxx.so)\n")
    execute_process(COMMAND ${CMAKE_COMMAND} ${tolvane__rt_args} -DDIR=${chk} -DLIB=${chk} -DMODE=whole
                            -P ${tolvane__rt_script}
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(rc EQUAL 0)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -O1 -fuse-ld=lld -pthread ${chk}/check.cpp
                              -o ${chk}/check -L${chk} -Wl,--enable-new-dtags,-rpath,${chk}
                      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    endif()
    if(rc EQUAL 0)
      execute_process(COMMAND ${chk}/check RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
      file(STRINGS ${chk}/check linked REGEX "libtvcxx[.]so" LIMIT_COUNT 1)
      if(rc EQUAL 0 AND (NOT out MATCHES "^thrown 42" OR NOT linked))
        set(rc 1)
      endif()
    endif()
    if(rc EQUAL 0)
      message(STATUS "C++ runtime of the tree's own: lib/libtvcxx.so")
      set(tolvane__rt_cmd ${CMAKE_COMMAND} ${tolvane__rt_args} -DDIR=${TOLVANE__CXX_RT_DIR}
          -DLIB=${CMAKE_BINARY_DIR}/lib)
      set(TOLVANE__CXX_RT_CMD ${tolvane__rt_cmd})
      file(WRITE ${TOLVANE__CXX_RT_DIR}/libstdc++.so "INPUT(${TOLVANE__CXX_RT_DIR}/libtvcxx.so)\n")
      add_custom_command(OUTPUT ${TOLVANE__CXX_RT_DIR}/libtvcxx.so
                         COMMAND ${tolvane__rt_cmd} -DMODE=whole -P ${tolvane__rt_script}
                         DEPENDS ${tolvane__rt_depends}
                         COMMENT "Linking the C++ runtime" VERBATIM)
      add_custom_target(tolvane_cxx_runtime ALL DEPENDS ${TOLVANE__CXX_RT_DIR}/libtvcxx.so)
      # The driver's own -lstdc++ finds the runtime through this folder.
      add_link_options(-L${TOLVANE__CXX_RT_DIR})
      # Each link then checks what it asks of lib/'s copy.
      set(tolvane__rt_check "\"${CMAKE_COMMAND}\" -DNM=${CMAKE_NM} -DDIR=${TOLVANE__CXX_RT_DIR} -DLIB=${CMAKE_BINARY_DIR}/lib")
      foreach(rule CMAKE_CXX_LINK_EXECUTABLE CMAKE_CXX_CREATE_SHARED_LIBRARY CMAKE_CXX_CREATE_SHARED_MODULE)
        set(${rule} "${${rule}} && ${tolvane__rt_check} -DMODE=check -DFILE=<TARGET> -P ${tolvane__rt_script}")
      endforeach()
      set(TOLVANE__OWN_CXX_RUNTIME ON)
    else()
      message(STATUS "C++ runtime of the tree's own: not used (${err})")
    endif()
  endif()
endif()

# A shared library's calls of its own functions are bound when it is linked,
# not looked up by the loader in every process that maps it: about a quarter
# of a one-object command's start-up. Data keeps one copy per process. Trees
# that build the tests keep the calls open: test programs put recorders in
# place of library functions.
if(TOLVANE_TESTS)
  set(tolvane__bind_local_default OFF)
else()
  set(tolvane__bind_local_default ON)
endif()
option(TOLVANE_BIND_LOCAL "Shared libraries bind calls of their own functions at link time"
       ${tolvane__bind_local_default})
# With those calls bound, the compiler may treat a library's exported
# functions as the ones its own calls reach, and inline and clone them as it
# does static ones: 2% of a repository command's instructions.
if(TOLVANE_BIND_LOCAL)
  add_compile_options(-fno-semantic-interposition)
endif()
option(TOLVANE_BIND_TABLES "Shared libraries that bind their own calls bind their classes' tables too" ON)
# Trees built for a while shipped a C++ runtime of their own in lib/, which
# the run paths would still find before the system's.
file(REMOVE ${CMAKE_BINARY_DIR}/lib/libstdc++.so.6)

# tolvane_fuzzer(NAME SOURCES src... [LIBS lib...] [INCLUDES dir...])
# A libFuzzer harness: SOURCES define LLVMFuzzerTestOneInput. Every build makes
# NAME_replay, which feeds each file of the folder's corpus/ to the harness and
# runs as a CTest test (under the sanitizers in the test build). With clang and
# -DTOLVANE_FUZZ=ON the real fuzzer NAME_fuzz is built too (scripts/dev fuzz).
function(tolvane_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(TOLVANE_TESTS)
    # The corpus walker is the same for every harness: compiled once.
    if(NOT TARGET tolvane_fuzz_replay_main)
      add_library(tolvane_fuzz_replay_main OBJECT ${CMAKE_SOURCE_DIR}/fuzz/replay/replay_main.cpp)
    endif()
    # A source from another folder (a test host, a tool's checker) serves
    # several harnesses: compiled once, with the first harness's libraries
    # and include folders.
    set(sources)
    foreach(src IN LISTS F_SOURCES)
      get_filename_component(path ${src} ABSOLUTE)
      string(FIND "${path}" "${CMAKE_CURRENT_SOURCE_DIR}/" at)
      if(at EQUAL 0)
        list(APPEND sources ${src})
      else()
        string(MD5 key "${path}")
        string(SUBSTRING ${key} 0 12 key)
        set(shared tolvane_fuzz_shared_${key})
        if(NOT TARGET ${shared})
          add_library(${shared} OBJECT ${path})
          target_link_libraries(${shared} PRIVATE ${F_LIBS})
          target_include_directories(${shared} PRIVATE ${F_INCLUDES})
        endif()
        list(APPEND sources $<TARGET_OBJECTS:${shared}>)
      endif()
    endforeach()
    add_executable(${name}_replay ${sources} $<TARGET_OBJECTS:tolvane_fuzz_replay_main>)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    target_include_directories(${name}_replay PRIVATE ${F_INCLUDES})
    set_target_properties(${name}_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_test(NAME fuzz_replay.${name}
             COMMAND ${name}_replay ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
    if(TOLVANE__TEST_TMPDIR_PROPERTIES)
      set_tests_properties(fuzz_replay.${name} PROPERTIES ${TOLVANE__TEST_TMPDIR_PROPERTIES})
    endif()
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

# tolvane_library(NAME [SHARED|STATIC] SOURCES src... [LIBS lib...]
#                 [PUBLIC_LIBS lib...] [NO_VERID]
#                 [INCLUDE dir...] [PRIVATE_INCLUDE dir...])
# One library in the project's module shape: include/ holds the public
# headers (exported to callers), src/ the private ones. INCLUDE and
# PRIVATE_INCLUDE name other folders (relative to the library's own) for a
# library laid out otherwise; NONE: it has no such folder (its private
# headers sit beside its sources, found by their quoted includes). The
# library is position-independent, knows its version as TOLVANE_VERSION,
# and gets a generated lib<NAME>_print_verid / lib<NAME>_sprint_verid pair
# printing the version line through libks (NO_VERID for libraries below
# libks and for those that print a line of their own).
function(tolvane_library name)
  cmake_parse_arguments(L "SHARED;STATIC;NO_VERID" "" "SOURCES;LIBS;PUBLIC_LIBS;INCLUDE;PRIVATE_INCLUDE"
                        ${ARGN})
  if(NOT DEFINED L_INCLUDE)
    set(L_INCLUDE include)
  endif()
  if(NOT DEFINED L_PRIVATE_INCLUDE)
    set(L_PRIVATE_INCLUDE src)
  endif()
  set(kind SHARED)
  if(L_STATIC)
    set(kind STATIC)
  endif()
  set(sources ${L_SOURCES})
  if(NOT L_NO_VERID)
    set(verid ${CMAKE_CURRENT_BINARY_DIR}/lib${name}_verid.cpp)
    file(GENERATE OUTPUT ${verid} CONTENT
"// Generated: the version line of lib${name}.
#include \"ks/verid.h\"

extern \"C\" int lib${name}_print_verid(void) {
    return ks_print_verid(\"lib${name}\", \"${PROJECT_VERSION}\", __DATE__ \" \" __TIME__);
}

extern \"C\" int lib${name}_sprint_verid(char *buf, size_t size) {
    return ks_sprint_verid(buf, size, \"lib${name}\", \"${PROJECT_VERSION}\", __DATE__ \" \" __TIME__);
}
")
    list(APPEND sources ${verid})
  endif()
  add_library(${name} ${kind} ${sources})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(kind STREQUAL "SHARED" AND TOLVANE_BIND_LOCAL)
    target_link_options(${name} PRIVATE "LINKER:-Bsymbolic-functions")
    # With lld, the tables of its own classes are bound too (cmake/shared-link.cmake).
    if(TOLVANE_BIND_TABLES AND TOLVANE_HAVE_LLD AND CMAKE_READELF)
      set_property(TARGET ${name} PROPERTY TOLVANE_BIND_TABLES ON)
      set_property(TARGET ${name} PROPERTY RULE_LAUNCH_LINK
                   "${CMAKE_COMMAND} -DWORK=${CMAKE_BINARY_DIR}/CMakeFiles/tolvane_bind_tables -DREADELF=${CMAKE_READELF} -P ${CMAKE_SOURCE_DIR}/cmake/shared-link.cmake --")
      set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/shared-link.cmake)
    endif()
  endif()
  foreach(scope PUBLIC PRIVATE)
    set(dirs ${L_INCLUDE})
    if(scope STREQUAL "PRIVATE")
      set(dirs ${L_PRIVATE_INCLUDE})
    endif()
    if(NOT dirs STREQUAL "NONE")
      list(TRANSFORM dirs PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
      target_include_directories(${name} ${scope} ${dirs})
    endif()
  endforeach()
  target_compile_definitions(${name} PRIVATE TOLVANE_VERSION="${PROJECT_VERSION}")
  if(L_PUBLIC_LIBS)
    target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBS})
  endif()
  if(L_LIBS)
    target_link_libraries(${name} PRIVATE ${L_LIBS})
  endif()
  if(NOT L_NO_VERID AND NOT name STREQUAL "ks")
    target_link_libraries(${name} PRIVATE ks)
  endif()
endfunction()

# tolvane_add_listed_folders(LIST_VAR): adds each folder named in the list
# and fails the configure when a folder beside them holds a CMakeLists.txt
# the list leaves out, so a new harness or benchmark never silently drops
# out of the build.
function(tolvane_add_listed_folders list_var)
  file(GLOB present RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(file IN LISTS present)
    get_filename_component(folder ${file} DIRECTORY)
    if(NOT folder IN_LIST ${list_var})
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${folder} is not in ${list_var}: add it to the list")
    endif()
  endforeach()
  foreach(folder IN LISTS ${list_var})
    add_subdirectory(${folder})
  endforeach()
endfunction()

# tolvane_own_cxx_runtime()
# With a C++ runtime of the tree's own, every program and library links again
# when it changes, and a whole build ends by trimming lib/'s copy to the
# names they ask of it (cmake/cxx-runtime.cmake). Called once, after the
# last target is defined.
function(tolvane_own_cxx_runtime)
  if(NOT TOLVANE__OWN_CXX_RUNTIME)
    return()
  endif()
  tolvane__targets_below(${CMAKE_SOURCE_DIR} targets)
  set(files)
  set(linked)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    get_target_property(imported ${t} IMPORTED)
    if(imported OR NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    set_property(TARGET ${t} APPEND PROPERTY LINK_DEPENDS ${TOLVANE__CXX_RT_DIR}/libtvcxx.so)
    get_target_property(excluded ${t} EXCLUDE_FROM_ALL)
    if(NOT excluded)
      list(APPEND files "$<TARGET_FILE:${t}>")
      list(APPEND linked ${t})
    endif()
  endforeach()
  list(JOIN files "\n" text)
  file(GENERATE OUTPUT ${TOLVANE__CXX_RT_DIR}/files.txt CONTENT "${text}\n")
  add_custom_command(OUTPUT ${TOLVANE__CXX_RT_DIR}/trimmed
                     COMMAND ${TOLVANE__CXX_RT_CMD} -DMODE=trim -DFILES=${TOLVANE__CXX_RT_DIR}/files.txt
                             -P ${CMAKE_SOURCE_DIR}/cmake/cxx-runtime.cmake
                     DEPENDS ${linked} ${TOLVANE__CXX_RT_DIR}/libtvcxx.so ${TOLVANE__CXX_RT_DIR}/files.txt
                     COMMENT "Trimming the C++ runtime in lib/ to the names the build asks of it" VERBATIM)
  add_custom_target(tolvane_cxx_runtime_trim ALL DEPENDS ${TOLVANE__CXX_RT_DIR}/trimmed)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/lib/libtvcxx.so DESTINATION lib)
endfunction()
