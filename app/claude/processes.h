// The running processes of a program, read from /proc: which belong to the user and run it, and when
// each was started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kirova::app::claude {

struct RunningProcess {
  pid_t pid = 0;
  std::chrono::system_clock::time_point started;
};

// The user's processes whose executable, or first or second word (a script's interpreter runs it), is
// `program` (links resolved), or has its file name; helper processes ("--type=…") are left out.
std::vector<RunningProcess> running(const std::filesystem::path& program,
                                    const std::filesystem::path& proc = "/proc");

// The start field (22nd) of a /proc/<pid>/stat line, in clock ticks since boot; the command name in
// parentheses may itself hold spaces and parentheses.
std::optional<unsigned long long> start_ticks(std::string_view stat);

}  // namespace kirova::app::claude
