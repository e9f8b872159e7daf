// Where a test executable's source tree, build tree and fixtures are; every test file sees this header.
// Each test executable defines them in a source of its own, so test files' objects don't depend on where
// the tree is and a compiler cache serves a fresh clone elsewhere.
#pragma once

extern const char kirova_source_dir[];
extern const char kirova_binary_dir[];
extern const char kirova_test_data[];

#define KIROVA_SOURCE_DIR kirova_source_dir
#define KIROVA_BINARY_DIR kirova_binary_dir
#define KIROVA_TEST_DATA kirova_test_data
