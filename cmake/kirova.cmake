# Build helpers shared by every module folder.

# GCC 12 reports false -Wrestrict warnings on std::string concatenation at -O2 and above.
set(KIROVA_WARNINGS -Wall -Wextra -Werror -Wno-restrict)

# The sanitizer trees exist to run tests: line tables are all their reports need, and they compile and
# link several times faster than full debug information.
if(KIROVA_SANITIZE)
  set(CMAKE_C_FLAGS_DEBUG "-g1")
  set(CMAKE_CXX_FLAGS_DEBUG "-g1")
endif()

# Thin archives name their objects instead of copying them: a sanitizer tree's objects are large, and
# every link reads them from where they were compiled anyway.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

find_program(KIROVA_MOLD mold)
if(KIROVA_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# The ASan+UBSan tree compiles unoptimised: at -O1 UBSan's checks make the optimiser's work several times
# larger (a layout batch takes 48 s instead of 23 s), while the tests run at most half again as long.
# TSan costs little at -O1, and its threaded tests compute.
# The standard library's own checks (bounds, empty optionals) and float-to-integer conversions that
# overflow catch what hostile input reaches through containers and numbers; on the template engine's tests
# neither showed a cost in compile or run time above a busy machine's noise.
if(KIROVA_SANITIZE STREQUAL "address")
  add_compile_options(-O0 -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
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

# The sanitizer trees' libraries and test executables compile their sources in batches (unity builds): the
# heavy headers (the standard library, GoogleTest, nlohmann, fmt, Qt) are parsed once per batch rather than
# once per source, which CI pays on every cold start. File-local names must then differ between the
# sources of one target.
if(KIROVA_SANITIZE)
  option(KIROVA_UNITY "Compile each target's sources in batches" ON)
else()
  option(KIROVA_UNITY "Compile each target's sources in batches" OFF)
endif()
# By default all of a target's sources are one compilation (the largest stays near 1 GB): cold builds
# pay for each parse of those headers, while a smaller batch only saves work after a one-file edit.
set(KIROVA_UNITY_BATCH 0 CACHE STRING "Sources per compilation in the batched trees; 0: all of a target's")

# kirova_batch(<target> <size>): the target's C++ sources of this tree, <size> to a file that includes them
# by their path in the tree. CMake's own batch files include sources by absolute path, so a fresh clone
# elsewhere would find none of their objects in the compiler cache without preprocessing them first.
# Deferred to the end of the folder, so that source properties set after the target count. A batched
# source is no longer compiled as itself in its folder (HEADER_FILE_ONLY is a property of the folder's
# source), so every target of ours batches, if only one source to a file.
function(kirova_batch target size)
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF KIROVA_BATCHED ON)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  get_target_property(sources ${target} SOURCES)
  set(text "")
  set(count 0)
  set(index 0)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source NORMALIZE OUTPUT_VARIABLE path)
    # Generated sources (a test's paths file, say) name the tree by absolute path, so they stay apart.
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${path}" NORMALIZE in_tree)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${path}" NORMALIZE generated)
    # As CMake's own batches do, a source with options of its own compiles alone.
    set(alone OFF)
    foreach(property SKIP_UNITY_BUILD_INCLUSION COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS
                     INCLUDE_DIRECTORIES)
      get_source_file_property(value "${source}" ${property})
      if(value)
        set(alone ON)
      endif()
    endforeach()
    if(NOT path MATCHES "\\.cpp$" OR NOT in_tree OR generated OR alone)
      continue()
    endif()
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} "${path}")
    string(APPEND text "#include \"${relative}\"\n")
    set_source_files_properties("${source}" PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR count "${count} + 1")
    if(count EQUAL size AND NOT size EQUAL 0)
      kirova_batch_file(${target} ${index} "${text}")
      set(text "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  # The meta-object code Qt generates for the target's headers joins its last batch, which has parsed
  # Qt already, rather than compiling apart as mocs_compilation.cpp. The include is relative to the batch
  # file, so no batch names the tree's place.
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    set(mocs ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp)
    set_source_files_properties(${mocs} PROPERTIES GENERATED ON HEADER_FILE_ONLY ON)
    string(APPEND text "#include \"../${target}_autogen/mocs_compilation.cpp\"\n")
    math(EXPR count "${count} + 1")
  endif()
  if(count GREATER 0)
    kirova_batch_file(${target} ${index} "${text}")
  endif()
endfunction()

# kirova_batch_later(<target> <size>): kirova_batch at the end of the current folder.
function(kirova_batch_later target size)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL kirova_batch [[${target}]] ${size})")
endfunction()

function(kirova_batch_file target index text)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches/batch_${index}.cpp)
  # Written only when it changes, so that configuring again rebuilds nothing.
  file(CONFIGURE OUTPUT ${file} CONTENT "// The sources of one compilation of ${target}.\n${text}")
  target_sources(${target} PRIVATE ${file})
endfunction()

# Module folders (with the folders below them) whose tests wait on peers, event loops and injected clocks
# rather than compute: the TSan tree compiles them unoptimised, which costs their tests little and their
# compilation less than -O1 does.
set(KIROVA_UNOPTIMISED_MODULES "app;models;src/sessions;src/mcp;src/dlna;src/recovery;src/clock"
    CACHE STRING "Module folders the TSan tree compiles at -O0 (the ASan tree compiles everything so)")

# kirova_library(<name> SOURCES ... [LIBS ...]): the static library kirova_<name> of one module,
# with warnings as errors for our own code.
function(kirova_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  kirova_drop_qt_test_folders()
  add_library(kirova_${name} STATIC ${ARG_SOURCES})
  if(KIROVA_SANITIZE STREQUAL "thread")
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    foreach(module IN LISTS KIROVA_UNOPTIMISED_MODULES)
      if(folder STREQUAL module OR folder MATCHES "^${module}/")
        target_compile_options(kirova_${name} PRIVATE -O0)
      endif()
    endforeach()
  endif()
  if(KIROVA_UNITY)
    kirova_batch_later(kirova_${name} ${KIROVA_UNITY_BATCH})
  endif()
  # In a batch every source is an included file, which GCC treats as a header: a coroutine's frame that
  # holds a file-local type would be reported as if a header shared that type between sources.
  target_compile_options(kirova_${name} PRIVATE ${KIROVA_WARNINGS}
                         $<$<BOOL:$<TARGET_PROPERTY:KIROVA_BATCHED>>:-Wno-subobject-linkage>)
  target_link_libraries(kirova_${name} PUBLIC ${ARG_LIBS})
endfunction()

# kirova_tests(<name> [THREADED] [SHARDS <n>] SOURCES ... LIBS ...): one GoogleTest executable registered
# with CTest as one entry, or as <n> gtest shards for the long ones so that `ctest -j` stays balanced.
# A process per case would pay the sanitizer runtime's and Qt's start once per case, which costs more than
# most cases take to run. Each entry writes a gtest XML report, from which scripts/test names failing cases.
# THREADED tests also run in the TSan build; other tests are left out of it.
function(kirova_tests name)
  cmake_parse_arguments(ARG "THREADED" "SHARDS" "SOURCES;LIBS" ${ARGN})
  if(KIROVA_SANITIZE STREQUAL "thread" AND NOT ARG_THREADED)
    return()
  endif()
  kirova_drop_qt_test_folders()
  kirova_test_paths(${name} paths)
  add_executable(${name} ${ARG_SOURCES} ${paths})
  # Test files parse the same heavy headers (the standard library, GoogleTest, nlohmann, Qt) for a few
  # hundred lines of their own, so they share compilations as the libraries do.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  if(KIROVA_UNITY)
    kirova_batch_later(${name} ${KIROVA_UNITY_BATCH})
  endif()
  # Test bodies are mostly assertion macros, which take the optimiser far longer to compile than they
  # take to run; the code under test keeps the tree's optimisation (-O1 in the TSan tree).
  target_compile_options(${name} PRIVATE ${KIROVA_WARNINGS} $<$<BOOL:${KIROVA_SANITIZE}>:-O0>
                         $<$<BOOL:$<TARGET_PROPERTY:KIROVA_BATCHED>>:-Wno-subobject-linkage>
                         -include base/testing/paths.h)
  # UBSan's null, alignment and vptr checks instrument every reference an assertion macro binds, which
  # makes them most of UBSan's cost in a test's compilation (about a quarter of it) for checks of the test's
  # own bodies. The libraries' own compilations keep every check (an inline function's copy from a test's object
  # may stand in for theirs at the link), and the tests keep UBSan's others.
  if(KIROVA_SANITIZE STREQUAL "address")
    target_compile_options(${name} PRIVATE -fno-sanitize=null,alignment,vptr)
  endif()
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
