// The session state's small operations and the rules that turn it into a status, label and age.
#include "sessions/state.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "base/utf8.h"
#include "sessions/text.h"

namespace kirova::sessions {

std::string_view status_text(Status status) {
  switch (status) {
    case Status::needs_you:
      return "needs-you";
    case Status::working:
      return "working";
    case Status::done:
      return "done";
    case Status::idle:
      break;
  }
  return "idle";
}

double now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const double seconds = std::chrono::duration<double>(since).count();
  return seconds > 0 ? seconds : 0;
}

void SessionState::push_log(std::string line) {
  log.push_back(std::move(line));
  if (log.size() > LOG_LINES) log.erase(log.begin());
}

void SessionState::set_project(std::string_view cwd) {
  const std::optional<std::string_view> last = last_component(cwd);
  project = base::lossy_utf8(last ? *last : cwd);
}

std::optional<std::string> push_user_line(SessionState& state, std::string_view prompt, double time) {
  state.set_phase(SessionPhase::turn_started, time);
  for (std::string_view line : split_lines(prompt)) {
    const std::string_view trimmed = trim_unicode_space(line);
    if (trimmed.empty()) continue;
    std::string text(trimmed);
    state.push_log("› " + text);
    return text;
  }
  return std::nullopt;
}

namespace {

// Quiet this long, a session is idle whatever its last step.
constexpr double IDLE_AFTER_SECONDS = 900.0;

struct Shown {
  Status status;
  std::string_view label;
};

Shown shown(SessionPhase phase, double age) {
  if (age > IDLE_AFTER_SECONDS) return {Status::idle, "idle"};
  switch (phase) {
    case SessionPhase::nothing:
      break;
    case SessionPhase::turn_started:
    case SessionPhase::tool_output:
      return {Status::working, "thinking"};
    case SessionPhase::tool_pending:
      if (age > 20.0) return {Status::needs_you, "may need approval"};
      return {Status::working, "working"};
    case SessionPhase::asked_user:
      return {Status::needs_you, "needs your answer"};
    case SessionPhase::approval_asked:
      return {Status::needs_you, "may need approval"};
    case SessionPhase::turn_finished:
      return {Status::done, "done"};
    case SessionPhase::tool_running:
      return {Status::working, "working"};
    case SessionPhase::answered:
      if (age > ANSWER_SETTLE_SECONDS) return {Status::done, "done"};
      return {Status::working, "thinking"};
  }
  return {Status::idle, "idle"};
}

// The process's own word wins over the transcript, which the agent writes only after a prompt is answered.
// A waiting process stays waiting however long the person is away.
Shown shown_live(const LiveStatus& live, SessionPhase phase, double age) {
  switch (live.kind) {
    case LiveStatus::Kind::permission:
      return {Status::needs_you, "may need approval"};
    case LiveStatus::Kind::question:
      return {Status::needs_you, "needs your answer"};
    case LiveStatus::Kind::busy:
      if (phase == SessionPhase::tool_pending || phase == SessionPhase::tool_running ||
          phase == SessionPhase::approval_asked)
        return {Status::working, "working"};
      return {Status::working, "thinking"};
    case LiveStatus::Kind::idle:
    case LiveStatus::Kind::ended:
      break;
  }
  if (phase == SessionPhase::nothing || age > IDLE_AFTER_SECONDS) return {Status::idle, "idle"};
  return {Status::done, "done"};
}

std::uint64_t whole_minutes(double minutes) {
  if (!(minutes > 0)) return 0;  // negative and NaN
  if (minutes >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(minutes);
}

}  // namespace

SessionView SessionState::view() const { return view_at(now_seconds()); }

SessionView SessionState::view_with(double now, const std::optional<LiveStatus>& live) const {
  double latest = std::isnan(phase_time)  ? file_time
                  : std::isnan(file_time) ? phase_time
                                          : std::max(phase_time, file_time);
  // An ended process's last word may be older than what its transcript gained since.
  const double live_time = live && live->kind == LiveStatus::Kind::ended && latest > live->time ? latest
                           : live                                                               ? live->time
                                                                                                : 0;
  const Shown now_shown = live ? shown_live(*live, phase, now - live_time) : shown(phase, now - latest);
  const double base = live && live_time > 0 ? live_time : phase_time > 0 ? phase_time : file_time;
  const double minute = now > 0 ? std::floor(now / 60) * 60 : 0;
  SessionView view;
  view.agent = std::string(agent->name());
  view.agent_id = std::string(agent->id());
  view.host = host;
  view.project = project;
  view.title = title;
  view.branch = branch;
  view.status = now_shown.status;
  view.label = std::string(now_shown.label);
  view.since_mins = whole_minutes((minute - base) / 60);
  view.cost_usd = cost_usd;
  view.out_tokens = out_tokens;
  view.log = log;
  return view;
}

}  // namespace kirova::sessions
