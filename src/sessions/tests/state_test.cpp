// The rules that turn a session's state into a status, a label and an age, and the state's small operations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sessions/agents.h"
#include "sessions/claude_code.h"
#include "sessions/state.h"

namespace kirova::sessions {
namespace {

TEST(SessionStateView, StatusAndLabelFollowPhaseAndQuietTime) {
  const double now = 1'700'000'000.0;
  struct Case {
    SessionPhase phase;
    double age;
    Status status;
    const char* label;
  };
  const Case cases[] = {
      {SessionPhase::nothing, 0, Status::idle, "idle"},
      {SessionPhase::turn_started, 5, Status::working, "thinking"},
      {SessionPhase::tool_pending, 20.0, Status::working, "working"},
      {SessionPhase::tool_pending, 20.001, Status::needs_you, "may need approval"},
      {SessionPhase::asked_user, 899, Status::needs_you, "needs your answer"},
      {SessionPhase::asked_user, 900.5, Status::idle, "idle"},
      {SessionPhase::tool_output, 1, Status::working, "thinking"},
      {SessionPhase::turn_finished, 900.0, Status::done, "done"},
      {SessionPhase::turn_finished, 900.001, Status::idle, "idle"},
      {SessionPhase::tool_running, 600, Status::working, "working"},
      {SessionPhase::answered, ANSWER_SETTLE_SECONDS, Status::working, "thinking"},
      {SessionPhase::answered, ANSWER_SETTLE_SECONDS + 1, Status::done, "done"},
      {SessionPhase::answered, 901, Status::idle, "idle"},
  };
  for (const Case& c : cases) {
    SessionState state(claude_code_adapter());
    state.set_phase(c.phase, now - c.age);
    state.file_time = now - c.age - 100;  // the file is older: the phase time counts
    const SessionView view = state.view_at(now);
    EXPECT_EQ(view.status, c.status) << static_cast<int>(c.phase) << " after " << c.age;
    EXPECT_EQ(view.label, c.label) << static_cast<int>(c.phase) << " after " << c.age;
  }

  // A pending call in a file still being written stays "working": the later of the two times counts.
  SessionState busy(claude_code_adapter());
  busy.set_phase(SessionPhase::tool_pending, now - 600);
  busy.file_time = now - 3;
  EXPECT_EQ(busy.view_at(now).label, "working");
  busy.phase_time = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(busy.view_at(now).label, "working");
}

// The agent process's own word decides while it runs, whatever the transcript's last step and its age.
TEST(SessionStateView, ALiveStatusWinsOverTheTranscript) {
  const double now = 1'700'000'000.0;
  using Kind = LiveStatus::Kind;
  struct Case {
    Kind kind;
    double age;
    SessionPhase phase;
    Status status;
    const char* label;
  };
  const Case cases[] = {
      {Kind::permission, 5, SessionPhase::turn_started, Status::needs_you, "may need approval"},
      {Kind::permission, 3600, SessionPhase::turn_started, Status::needs_you, "may need approval"},
      {Kind::question, 30, SessionPhase::tool_output, Status::needs_you, "needs your answer"},
      {Kind::busy, 120, SessionPhase::tool_pending, Status::working, "working"},
      {Kind::busy, 2000, SessionPhase::turn_started, Status::working, "thinking"},
      {Kind::busy, 1, SessionPhase::turn_finished, Status::working, "thinking"},
      {Kind::idle, 10, SessionPhase::tool_output, Status::done, "done"},
      {Kind::idle, 901, SessionPhase::turn_finished, Status::idle, "idle"},
      {Kind::idle, 10, SessionPhase::nothing, Status::idle, "idle"},
      {Kind::ended, 10, SessionPhase::tool_pending, Status::done, "done"},
  };
  for (const Case& c : cases) {
    SessionState state(claude_code_adapter());
    state.set_phase(c.phase, now - 1000);
    state.file_time = now - 1000;
    state.live = LiveStatus{c.kind, now - c.age};
    const SessionView view = state.view_at(now);
    EXPECT_EQ(view.status, c.status) << static_cast<int>(c.kind) << " after " << c.age;
    EXPECT_EQ(view.label, c.label) << static_cast<int>(c.kind) << " after " << c.age;
  }
  // The age counts from when the process last changed its word, not from the transcript's last step.
  SessionState waiting(claude_code_adapter());
  waiting.set_phase(SessionPhase::turn_started, now - 7200);
  waiting.live = LiveStatus{Kind::permission, now - 3600};
  EXPECT_EQ(waiting.view_at(now).since_mins, 59u);

  // A CLI killed mid-turn: the turn is over, counted from the transcript's last step when that is later.
  SessionState killed(claude_code_adapter());
  killed.set_phase(SessionPhase::turn_started, now - 30);
  killed.file_time = now - 30;
  killed.live = LiveStatus{Kind::ended, now - 600};
  EXPECT_EQ(killed.view_at(now).label, "done");
  EXPECT_EQ(killed.view_at(now).since_mins, 0u);
  EXPECT_EQ(killed.view_at(now + 1000).label, "idle");
}

TEST(SessionStateView, SinceMinutesCountsWholeMinutesFromTheCurrentMinute) {
  SessionState state(*adapters()[1]);
  state.file_time = 0;
  const double now = 1'700'000'030.0;                     // 30 s into a minute
  EXPECT_EQ(state.view_at(now).since_mins, 28'333'333u);  // a new state counts from the epoch
  state.set_phase(SessionPhase::turn_started, now - 119);
  EXPECT_EQ(state.view_at(now).since_mins, 1u);  // measured from the minute's start, truncated
  state.set_phase(SessionPhase::turn_started, now + 500);
  EXPECT_EQ(state.view_at(now).since_mins, 0u);  // a phase time in the future
  state.phase_time = 0;  // no phase time: the file time is the base, and a huge age saturates
  state.file_time = -1e300;
  EXPECT_EQ(state.view_at(now).since_mins, std::numeric_limits<std::uint64_t>::max());

  const SessionView view = state.view_at(now);
  EXPECT_EQ(view.agent, "Codex");
  EXPECT_EQ(view.agent_id, "codex");
}

TEST(SessionState, LogKeepsTheLastFiveLines) {
  SessionState state(claude_code_adapter());
  for (int i = 1; i <= 6; ++i) state.push_log("line " + std::to_string(i));
  EXPECT_EQ(state.log, (std::vector<std::string>{"line 2", "line 3", "line 4", "line 5", "line 6"}));
}

TEST(SessionState, ProjectIsTheLastComponent) {
  struct Case {
    const char* cwd;
    const char* project;
  };
  const Case cases[] = {
      {"/home/u/app", "app"}, {"/home/u/app/", "app"},     {"/", "/"}, {"", ""}, {"/home/u/..", "/home/u/.."},
      {"relative/x/.", "x"},  {"/a/\xff", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SessionState state(claude_code_adapter());
    state.set_project(c.cwd);
    EXPECT_EQ(state.project, c.project) << c.cwd;
  }
}

// A malformed sequence in the path becomes one U+FFFD over its longest valid start, as Unicode advises.
TEST(SessionState, ProjectReplacesEachMalformedSequenceOnce) {
  struct Case {
    const char* cwd;
    const char* project;
  };
  const Case cases[] = {
      {"/a/caf\xE2\x82", "caf\xEF\xBF\xBD"},
      {"/a/\xF0\x9F\x98x\xC0\xAF", "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SessionState state(claude_code_adapter());
    state.set_project(c.cwd);
    EXPECT_EQ(state.project, c.project) << c.cwd;
  }
}

TEST(PushUserLine, LogsTheFirstNonBlankLineTrimmed) {
  SessionState state(claude_code_adapter());
  EXPECT_EQ(push_user_line(state, "\n \r\n\xC2\xA0 fix the build \t\nmore", 12.0), "fix the build");
  EXPECT_EQ(state.log, std::vector<std::string>{"› fix the build"});
  EXPECT_EQ(state.phase, SessionPhase::turn_started);
  EXPECT_EQ(state.phase_time, 12.0);

  state.set_phase(SessionPhase::turn_finished, 13.0);
  EXPECT_EQ(push_user_line(state, "   ", 14.0), std::nullopt);
  EXPECT_EQ(state.log.size(), 1u);
  EXPECT_EQ(state.phase, SessionPhase::turn_started);
  EXPECT_EQ(state.phase_time, 14.0);
}

}  // namespace
}  // namespace kirova::sessions
