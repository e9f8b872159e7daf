// Running OpenSSH's programs once under a deadline, with both outputs drained and capped, so that nothing
// the remote side or the user's ssh configuration does can block a caller for longer than about a minute.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace kirova::sessions::remote::setup {

inline constexpr std::size_t OUTPUT_CAP = 1'048'576;
inline constexpr int DEADLINE_SECONDS = 60;

// A prepared process: the program (found through the search path), its arguments after the program name,
// and variables set on top of the inherited environment.
struct Command {
  std::string program;
  std::vector<std::string> args = {};
  std::vector<std::pair<std::string, std::string>> env = {};
};

// What one run produced. `out` and `err` are at most OUTPUT_CAP bytes each, invalid UTF-8 replaced.
struct SshRun {
  std::string out;
  std::string err;
  std::optional<int> code =
      std::nullopt;  // absent when a signal ended it, at the deadline, or when it never started
  bool timed_out = false;
};

// How long a run may take; tests shorten them.
struct RunTimings {
  std::chrono::milliseconds deadline{DEADLINE_SECONDS * 1000};
  std::chrono::milliseconds poll{50};
  std::chrono::milliseconds collect{2000};  // the wait for each output stream after the end
};

// Runs `command` with `input` on its standard input (the null device when absent). Fails only when the
// program can't be started: "couldn't run {program}" over the system's error text.
base::Result<SshRun> run_with_timeout(const Command& command, std::optional<std::string> input,
                                      const RunTimings& timings = {});

// As run_with_timeout, but never fails: a program that can't be started gives a record whose `err` is
// "couldn't run {}: {}".
SshRun ssh_with_timeout(const Command& command, std::string input, const RunTimings& timings = {});

// For the local tools (ssh -G, ssh-keygen): the run when the program exited with status 0, else an error:
// "couldn't run {program}" over the start failure or "no answer in 60 seconds", or the tool's own trimmed
// standard error.
base::Result<SshRun> run_tool(const Command& command, const RunTimings& timings = {});

}  // namespace kirova::sessions::remote::setup
