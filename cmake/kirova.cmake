# Build helpers shared by every module folder.

# GCC 12 reports false -Wrestrict warnings on std::string concatenation at -O2 and above.
set(KIROVA_WARNINGS -Wall -Wextra -Werror -Wno-restrict)

# The sanitizer trees exist to run tests: line tables are all their reports need, and they compile and
# link several times faster than full debug information.
if(KIROVA_SANITIZE)
  set(CMAKE_C_FLAGS_DEBUG "-g1")
  set(CMAKE_CXX_FLAGS_DEBUG "-g1")
endif()

find_program(KIROVA_MOLD mold)
if(KIROVA_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

if(KIROVA_SANITIZE STREQUAL "address")
  add_compile_options(-O1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KIROVA_SANITIZE STREQUAL "thread")
  add_compile_options(-O1 -fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KIROVA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KIROVA_SANITIZE must be empty, address or thread")
endif()

add_custom_target(kirova_threaded_tests)

# How long one test entry may run: far past the slowest executable under ASan on a busy two-core machine.
set(KIROVA_TEST_TIMEOUT 1800)

# Qt's test library puts each target's absolute build and source folders on its command line (for
# QFINDTESTDATA, which our tests don't use): without them, an object is the same in every clone and the
# compiler cache serves a fresh clone elsewhere.
function(kirova_drop_qt_test_folders)
  if(TARGET Qt6::Test)
    get_target_property(definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
    list(FILTER definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
    set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${definitions}")
  endif()
endfunction()

# A test executable's source that says where the tree, the build tree and the test's fixtures are
# (base/testing/paths.h), so that no test file's command line holds an absolute path.
function(kirova_test_paths name out)
  set(paths ${CMAKE_CURRENT_BINARY_DIR}/${name}_paths.cpp)
  file(CONFIGURE OUTPUT ${paths} CONTENT [=[
extern const char kirova_source_dir[] = "@CMAKE_SOURCE_DIR@";
extern const char kirova_binary_dir[] = "@CMAKE_BINARY_DIR@";
extern const char kirova_test_data[] = "@CMAKE_CURRENT_SOURCE_DIR@/tests/data";
]=] @ONLY)
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

# The sanitizer trees' libraries compile their sources in batches (unity builds): the heavy headers (the
# standard library, nlohmann, fmt, Qt) are parsed once per batch rather than once per source, which CI
# pays on every cold start. File-local names must then differ between the sources of one library.
if(KIROVA_SANITIZE)
  option(KIROVA_UNITY "Compile each library's sources in batches" ON)
else()
  option(KIROVA_UNITY "Compile each library's sources in batches" OFF)
endif()
set(KIROVA_UNITY_BATCH 8)

# kirova_library(<name> SOURCES ... [LIBS ...]): the static library kirova_<name> of one module,
# with warnings as errors for our own code.
function(kirova_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  kirova_drop_qt_test_folders()
  add_library(kirova_${name} STATIC ${ARG_SOURCES})
  if(KIROVA_UNITY)
    set_target_properties(kirova_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KIROVA_UNITY_BATCH})
  endif()
  # In a batch every source is an included file, which GCC treats as a header: a coroutine's frame that
  # holds a file-local type would be reported as if a header shared that type between sources.
  target_compile_options(kirova_${name} PRIVATE ${KIROVA_WARNINGS}
                         $<$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>:-Wno-subobject-linkage>)
  target_link_libraries(kirova_${name} PUBLIC ${ARG_LIBS})
endfunction()

# kirova_tests(<name> [THREADED] [APART] [SHARDS <n>] SOURCES ... LIBS ...): one GoogleTest executable registered
# with CTest as one entry, or as <n> gtest shards for the long ones so that `ctest -j` stays balanced.
# A process per case would pay the sanitizer runtime's and Qt's start once per case, which costs more than
# most cases take to run. Each entry writes a gtest XML report, from which scripts/test names failing cases.
# THREADED tests also run in the TSan build; other tests are left out of it.
function(kirova_tests name)
  cmake_parse_arguments(ARG "THREADED;APART" "SHARDS" "SOURCES;LIBS" ${ARGN})
  if(KIROVA_SANITIZE STREQUAL "thread" AND NOT ARG_THREADED)
    return()
  endif()
  kirova_drop_qt_test_folders()
  kirova_test_paths(${name} paths)
  add_executable(${name} ${ARG_SOURCES} ${paths})
  # Test files parse the same heavy headers (the standard library, GoogleTest, nlohmann, Qt) for a few
  # hundred lines of their own, so they share compilations as the libraries do. APART keeps a target's
  # files one per compilation while they still repeat each other's file-local names.
  if(KIROVA_UNITY AND NOT ARG_APART)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KIROVA_UNITY_BATCH})
  else()
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  # Test bodies are mostly assertion macros, which take the optimiser far longer to compile than they
  # take to run; the code under test keeps the tree's optimisation.
  target_compile_options(${name} PRIVATE ${KIROVA_WARNINGS} $<$<BOOL:${KIROVA_SANITIZE}>:-O0>
                         -include base/testing/paths.h)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  set(reports ${CMAKE_BINARY_DIR}/Testing/gtest)
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(entry ${name})
    if(ARG_SHARDS GREATER 1)
      set(entry ${name}.${shard})
    endif()
    add_test(NAME ${entry} COMMAND ${name} --gtest_output=xml:${reports}/${entry}.xml)
    # Without timings from an earlier run, ctest starts entries in the order of their cost: the long,
    # sharded executables first, so that none of them is left to run alone at the end.
    set_tests_properties(${entry} PROPERTIES
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}"
      COST ${ARG_SHARDS}
      TIMEOUT ${KIROVA_TEST_TIMEOUT})
  endforeach()
  if(ARG_THREADED)
    add_dependencies(kirova_threaded_tests ${name})
  endif()
endfunction()
