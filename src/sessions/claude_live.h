// Claude Code's live state: each running CLI keeps "<home>/.claude/sessions/<pid>.json" saying whether it is
// busy, waiting for the person (and for what) or idle. The transcript says none of this while a prompt is
// on screen, since the CLI writes the waiting tool call only after the person answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sessions/state.h"

namespace kirova::sessions {

// One live file's text; nullopt when it names no session or no status this reader knows.
struct LiveFile {
  std::string session_id;
  long long pid = 0;
  std::string proc_start;
  std::string pid_domain;
  LiveStatus status;
};
std::optional<LiveFile> parse_claude_live(std::string_view text);

// The start time field of /proc/<pid>/stat (clock ticks after boot), which the CLI records as "procStart";
// nullopt when the process doesn't run.
std::optional<std::string> process_start(long long pid);

// Live states by session id.
using LiveStates = std::unordered_map<std::string, LiveStatus>;

// The live states in `folder`. A file of a process that ended (or of another process since given its number)
// reads `ended`; a file being replaced and one of another pid namespace are left out.
LiveStates read_claude_live(const std::string& folder);
// Adds a file's state; of two for one session (a resumed one), the later word holds.
void add_live(LiveStates& live, const LiveFile& file);

// The files of one pass: the CLI takes its file back when it exits, so one left by a process that is gone
// says its turn ended; a running process's word wins over it (a session resumed in a new process).
struct LivePass {
  LiveStates running;
  LiveStates ended;

  void add(LiveFile file, bool process_ended);
  // The pass's states, emptying it.
  LiveStates take();
};
// The state for the transcript at `path`, which is named after its session: "<session id>.jsonl".
std::optional<LiveStatus> live_for(const LiveStates& live, std::string_view path);

}  // namespace kirova::sessions
