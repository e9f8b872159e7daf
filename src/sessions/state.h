// What the transcript readers learn about one session, and the view of it that faces draw.
// One SessionState per followed transcript; a SessionView is a snapshot made at draw time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "jinja/value.h"

namespace kirova::sessions {

// A session's last step.
enum class SessionPhase : std::uint8_t {
  nothing = 0,
  turn_started = 1,
  tool_pending = 2,
  asked_user = 3,
  tool_output = 4,
  turn_finished = 5,
  // A tool that never asks the person (reading, searching, a sub-agent, the to-do list) is running.
  tool_running = 6,
  // An answer came without a stop reason, as older agent versions write every message: it ends the turn
  // once nothing follows it for ANSWER_SETTLE_SECONDS.
  answered = 7,
  // A call the agent put to the person to approve before it runs (Codex's request to leave its sandbox).
  approval_asked = 8,
};

inline constexpr double ANSWER_SETTLE_SECONDS = 60.0;

// Declared in display order: the most urgent first.
enum class Status : std::uint8_t { needs_you, working, done, idle };

std::string_view status_text(Status status);

struct SessionView {
  std::string agent;
  std::string agent_id;
  std::string host;
  std::string project;
  std::string title;
  std::string branch;
  Status status = Status::idle;
  std::string label;
  std::uint64_t since_mins = 0;
  double cost_usd = 0;
  std::uint64_t out_tokens = 0;
  std::vector<std::string> log;

  // A map of the twelve fields in declared order.
  jinja::Value serialize() const;

  bool operator==(const SessionView&) const = default;
};

struct SessionState;

// What a running agent process says it is doing, where the agent keeps such a state beside its transcript.
struct LiveStatus {
  // `ended`: the process that kept the state is gone without taking it back (killed, crashed), so the turn
  // it was in is over.
  enum class Kind : std::uint8_t { busy, permission, question, idle, ended };
  Kind kind = Kind::busy;
  // When the process last changed it, seconds since the epoch.
  double time = 0;
  bool operator==(const LiveStatus&) const = default;
};

// One coding agent: where its transcripts live and how its records change a session's state.
class AgentAdapter {
 public:
  virtual ~AgentAdapter() = default;
  virtual std::string_view id() const = 0;
  virtual std::string_view name() const = 0;
  virtual std::filesystem::path folder() const = 0;
  // Folder levels to walk, the agent's folder included; nullopt walks without a limit.
  virtual std::optional<std::uint32_t> depth() const = 0;
  virtual bool dated() const = 0;
  // Whether a walk with a cutoff (seconds since the epoch) enters `relative`, a subfolder path.
  virtual bool keep_folder(const std::filesystem::path& relative, double cutoff) const = 0;
  virtual void parse(SessionState& state, const nlohmann::json& record) const = 0;
};

inline constexpr std::size_t LOG_LINES = 5;

struct SessionState {
  explicit SessionState(const AgentAdapter& adapter) : agent(&adapter) {}

  std::string host;
  std::string project;
  std::string branch;
  std::string title;
  std::vector<std::string> log;
  const AgentAdapter* agent;
  std::set<std::string, std::less<>> seen;
  // The largest output count each message id has given so far: the CLI writes one message over several
  // records whose counts grow (3, 3, 3, 278), so only what a record adds past that is counted.
  std::map<std::string, std::uint64_t, std::less<>> message_tokens;
  // The message whose tool calls set the phase last.
  std::string pending_message;
  // The words of the command put to the person while the phase is `approval_asked`, when it is a simple one:
  // a rule of the agent's own may let it run without asking.
  std::vector<std::string> asked_command;
  double cost_usd = 0;
  std::uint64_t out_tokens = 0;
  double phase_time = 0;
  std::uint64_t offset = 0;
  double file_time = 0;
  SessionPhase phase = SessionPhase::nothing;
  // Set by the scan on each pass from the agent's live state; when present it decides the status.
  std::optional<LiveStatus> live;
  // Records of the main conversation and of a sub-agent's side chain: a file of side-chain records only is
  // a sub-agent's own transcript, not a session.
  bool main_chain = false;
  bool side_chain = false;

  void set_phase(SessionPhase next, double time) {
    phase = next;
    phase_time = time;
  }
  // Keeps the last LOG_LINES lines.
  void push_log(std::string line);
  // The last component of a working directory, or the whole text when it has none.
  void set_project(std::string_view cwd);
  bool shows_card() const { return main_chain || !side_chain; }
  // The view at the wall clock's current time.
  SessionView view() const;
  // The view at `now`, seconds since the epoch.
  SessionView view_at(double now) const { return view_with(now, live); }
  // The same with `live_status` in place of `live` (a remote host's, kept beside the state).
  SessionView view_with(double now, const std::optional<LiveStatus>& live_status) const;
};

// Records a prompt the user sent: phase 1 at `time`, and "› " with its first non-blank line logged.
// Returns that trimmed line, or nullopt when the prompt has none.
std::optional<std::string> push_user_line(SessionState& state, std::string_view prompt, double time);

// The wall clock in seconds since the epoch, 0 before it.
double now_seconds();

// Text operations the tool-call summaries and the project share.
std::string first_line(std::string_view text);
// Trailing slashes removed, the last component (invalid UTF-8 replaced); the text itself when there is none.
std::string file_name(std::string_view path);

}  // namespace kirova::sessions
