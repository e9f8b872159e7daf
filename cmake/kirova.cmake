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

# kirova_library(<name> SOURCES ... [LIBS ...]): the static library kirova_<name> of one module,
# with warnings as errors for our own code.
function(kirova_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(kirova_${name} STATIC ${ARG_SOURCES})
  target_compile_options(kirova_${name} PRIVATE ${KIROVA_WARNINGS})
  target_link_libraries(kirova_${name} PUBLIC ${ARG_LIBS})
endfunction()

# kirova_tests(<name> [THREADED] SOURCES ... LIBS ...): one GoogleTest executable registered with CTest.
# THREADED tests also run in the TSan build; other tests are left out of it.
function(kirova_tests name)
  cmake_parse_arguments(ARG "THREADED" "" "SOURCES;LIBS" ${ARGN})
  if(KIROVA_SANITIZE STREQUAL "thread" AND NOT ARG_THREADED)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  # Test bodies are mostly assertion macros, which take the optimiser far longer to compile than they
  # take to run; the code under test keeps the tree's optimisation.
  target_compile_options(${name} PRIVATE ${KIROVA_WARNINGS} $<$<BOOL:${KIROVA_SANITIZE}>:-O0>)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KIROVA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KIROVA_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KIROVA_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(ARG_THREADED)
    add_dependencies(kirova_threaded_tests ${name})
  endif()
endfunction()
