// The Claude desktop app's desktop entry: found in the XDG data folders, its Exec line split into the
// program and its arguments as the Desktop Entry Specification reads it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/connections/shell_tools.h"

namespace kirova::app::claude {

using models::connections::Environment;

struct DesktopEntry {
  std::filesystem::path file;
  std::vector<std::string> command;  // the program first; field codes left out
};

// The data folders in order: $XDG_DATA_HOME (else ~/.local/share), then $XDG_DATA_DIRS (else
// /usr/local/share and /usr/share).
std::vector<std::filesystem::path> data_folders(const Environment& environment);

// The first entry with one of `ids` under "applications" in the data folders that can be started.
std::optional<DesktopEntry> find_desktop_entry(const std::vector<std::string>& ids,
                                               const Environment& environment);

// The words of an Exec value: quoting and escapes undone, field codes (%u, %F, ...) dropped, "%%" kept as
// "%". None when the quoting is broken.
std::optional<std::vector<std::string>> exec_words(std::string_view exec);

}  // namespace kirova::app::claude
