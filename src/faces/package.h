// The package rules a face of the user's is held to: plain files and folders only, and bounded
// counts, depth and sizes. Problems come as errors tagged with the checker's rule id.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace kirova::faces {

// Rule ids the package problems are tagged with (base::Error::tag()).
inline constexpr std::string_view rule_files = "files";  // links, special files
inline constexpr std::string_view rule_size = "size";    // counts, depth, sizes

// A package problem filed under `rule`; the tag stays findable under any context.
base::Error rule_error(std::string_view rule, std::string message);

inline constexpr std::uint64_t max_entries = 256;
inline constexpr std::uint64_t max_depth = 8;  // folders below the face folder
inline constexpr std::uint64_t max_bytes = 32 * 1024 * 1024;
inline constexpr std::uint64_t max_template_bytes = 256 * 1024;

// The counters of one walk, shared by all its levels.
struct PackageCounts {
  std::uint64_t entries = 0;         // folders and regular files below the face folder
  std::uint64_t bytes = 0;           // sizes of all regular files
  std::uint64_t template_bytes = 0;  // sizes of the regular files with the extension html
  bool operator==(const PackageCounts&) const = default;
};

// The face folder must be a plain folder (not a link) whose tree passes the walk.
base::Result<void> check_user_folder(const std::filesystem::path& folder);

// Walks `folder` (at `depth` below `root`) in name order, depth first; the first problem ends it.
base::Result<void> check_package_tree(const std::filesystem::path& root, const std::filesystem::path& folder,
                                      std::uint64_t depth, PackageCounts& counts);

}  // namespace kirova::faces
