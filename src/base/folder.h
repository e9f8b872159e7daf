// File-system looks in POSIX terms, so that links are followed exactly where the caller means to and
// errors keep the platform's own text; and a folder's entry names as the folder gives them.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kirova::base {

enum class Links { follow, keep };

// stat or lstat: 0, or the errno of the failure.
int look(const std::filesystem::path& path, Links links, struct stat& info);

bool is_regular_file(const std::filesystem::path& path);  // links followed
bool is_folder(const std::filesystem::path& path);        // links followed
bool exists_here(const std::filesystem::path& path);      // a final link not followed

// A folder's entry names ("." and ".." left out), in the order the folder gives them. A failure
// to open leaves `open_error` set; a failure while reading sets `read_error` and keeps the names
// read until then.
struct FolderNames {
  std::vector<std::string> names;
  int open_error = 0;
  int read_error = 0;
};
FolderNames read_folder(const std::filesystem::path& folder);

}  // namespace kirova::base
