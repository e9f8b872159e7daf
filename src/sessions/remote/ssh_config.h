// The host aliases of the user's SSH configuration (~/.ssh/config and what it includes), for Settings to
// suggest when a remote host is added.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kirova::sessions::remote {

// Included files are read down to this depth; the main file is depth 0.
inline constexpr int MAX_INCLUDE_DEPTH = 8;
// At most this many files are read in one call, however the includes branch out or repeat.
inline constexpr int MAX_CONFIG_FILES = 256;

// The single-host names of the Host lines, in first-seen order; empty without HOME. Reads files only.
std::vector<std::string> ssh_config_hosts();
std::vector<std::string> ssh_config_hosts(const std::filesystem::path& home);

// The paths one Include word stands for: "~/" is the home folder, relative words are under ~/.ssh, and
// "*" and "?" in the last component match the entries of its folder (sorted).
std::vector<std::filesystem::path> include_paths(std::string_view word, const std::filesystem::path& home);

}  // namespace kirova::sessions::remote
