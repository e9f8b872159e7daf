// Following sessions on a real sshd over loopback: they join the local scan, appends arrive, a restarted
// server is reconnected, a refused key waits the long pause, and stopping leaves no ssh process behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "base/file.h"
#include "base/testing/peers.h"
#include "sessions/claude_live.h"
#include "sessions/remote/registry.h"
#include "sessions/scan.h"
#include "tests/sshd.h"

namespace kirova::sessions::remote {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_sshd::LoopbackSshd;

bool wait_for(const std::function<bool()>& condition, std::chrono::seconds limit = 90s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

void append(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

std::string claude_prompt(std::string_view cwd, std::string_view prompt) {
  return R"({"type":"user","timestamp":"2030-01-01T00:00:00Z","cwd":")" + std::string(cwd) +
         R"(","message":{"role":"user","content":")" + std::string(prompt) + "\"}}\n";
}

std::string today_folder() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d", &utc);
  return text;
}

LinkTimings quick() {
  return LinkTimings{.first_backoff = 100ms,
                     .backoff_cap = 400ms,
                     .auth_pause = 1h,
                     .first_reply = 60s,
                     .between_replies = 60s,
                     .stderr_settle = 10s,
                     .clock = nullptr};
}

RemoteHost testhost() {
  return RemoteHost{.alias = "testhost", .enabled = true, .port = std::nullopt, .name = "remote box"};
}

HostStatus status_of(const Remotes& remotes) {
  const auto statuses = remotes.status();
  return statuses.empty() ? HostStatus{} : statuses.front();
}

const SessionView* find_project(const std::vector<SessionView>& views, std::string_view project) {
  for (const SessionView& view : views) {
    if (view.project == project) return &view;
  }
  return nullptr;
}

class RealSshd : public testing::Test {
 protected:
  void SetUp() override {
    if (auto problem = sshd_.start()) KIROVA_PEER_MISSING() << *problem;
    local_home_ = sshd_.root() / "local-home";
    fs::create_directories(local_home_);
  }

  std::vector<pid_t> ssh_pids() const {
    std::vector<pid_t> out;
    std::istringstream in(base::read_file(sshd_.starts_file()).value_or(""));
    for (pid_t pid; in >> pid;) out.push_back(pid);
    return out;
  }

  LoopbackSshd sshd_;
  fs::path local_home_;
};

TEST_F(RealSshd, RemoteSessionsJoinTheScan) {
  const fs::path remote_claude = sshd_.remote_home() / ".claude/projects/-work-alpha/one.jsonl";
  append(remote_claude, claude_prompt("/work/alpha", "first prompt"));
  const fs::path remote_codex = sshd_.remote_home() / ".codex/sessions" / today_folder() / "rollout-1.jsonl";
  append(remote_codex,
         R"({"timestamp":"2030-01-01T00:00:00Z","type":"session_meta","payload":{"cwd":"/work/beta"}})"
         "\n");
  append(local_home_ / ".claude/projects/-here/local.jsonl", claude_prompt("/here/gamma", "local prompt"));

  auto remotes = std::make_shared<Remotes>(sshd_.ssh_program(), quick());
  ASSERT_EQ(remotes->set_hosts({testhost()}), std::nullopt);
  auto made = Sessions::with_home(local_home_, remotes, SessionFilter{24, std::nullopt});
  ASSERT_TRUE(made);
  Sessions sessions = std::move(*made);

  // A remote file can be listed before its first lines have arrived: the wait is for all three as read.
  ASSERT_TRUE(wait_for([&] {
    const auto now = sessions.scan();
    return now.size() == 3 && find_project(now, "alpha") && find_project(now, "beta") &&
           find_project(now, "gamma");
  })) << status_of(*remotes).error.value_or("");
  const HostStatus status = status_of(*remotes);
  EXPECT_EQ(status.state, HostState::Connected);
  EXPECT_EQ(status.error, std::nullopt);
  auto views = sessions.scan();
  ASSERT_TRUE(find_project(views, "alpha"));
  EXPECT_EQ(find_project(views, "alpha")->host, "remote box");
  EXPECT_EQ(find_project(views, "alpha")->agent_id, "claude_code");
  EXPECT_THAT(find_project(views, "alpha")->log, testing::ElementsAre("› first prompt"));
  ASSERT_TRUE(find_project(views, "beta"));
  EXPECT_EQ(find_project(views, "beta")->host, "remote box");
  EXPECT_EQ(find_project(views, "beta")->agent_id, "codex");
  ASSERT_TRUE(find_project(views, "gamma"));
  EXPECT_EQ(find_project(views, "gamma")->host, "");

  // A line appended on the host shows up.
  append(remote_claude, claude_prompt("/work/alpha", "second prompt"));
  EXPECT_TRUE(wait_for([&] {
    const auto now = sessions.scan();
    const SessionView* alpha = find_project(now, "alpha");
    return alpha && alpha->log.size() == 2 && alpha->log.back() == "› second prompt";
  }));

  // The filter applies to remote sessions too.
  ASSERT_TRUE(sessions.set_filter(SessionFilter{24, std::vector<std::string>{"codex"}}));
  views = sessions.scan();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].project, "beta");
  ASSERT_TRUE(sessions.set_filter(SessionFilter{24, std::vector<std::string>{}}));
  EXPECT_TRUE(sessions.scan().empty());
  remotes->stop_all();
}

// A Claude Code process waiting on its permission prompt on the host: the card says so, as a local one's
// does, and goes back to the transcript's word once the live file is gone. This test's own process stands
// for the CLI (the host is this machine).
TEST_F(RealSshd, TheLiveStateOfAClaudeProcessOnTheHostDecides) {
  append(sshd_.remote_home() / ".claude/projects/-work-alpha/5867.jsonl",
         claude_prompt("/work/alpha", "deploy"));
  const fs::path live = sshd_.remote_home() / ".claude/sessions/1.json";
  append(live, fmt::format(R"({{"pid":{},"sessionId":"5867","procStart":"{}","status":"waiting",)"
                           R"("waitingFor":"permission prompt","statusUpdatedAt":{}}})",
                           ::getpid(), process_start(::getpid()).value_or(""),
                           static_cast<long long>(now_seconds() * 1000)));
  auto remotes = std::make_shared<Remotes>(sshd_.ssh_program(), quick());
  ASSERT_EQ(remotes->set_hosts({testhost()}), std::nullopt);
  auto made = Sessions::with_home(local_home_, remotes, SessionFilter{24, std::nullopt});
  ASSERT_TRUE(made);
  Sessions sessions = std::move(*made);
  EXPECT_TRUE(wait_for([&] {
    const auto views = sessions.scan();
    const SessionView* alpha = find_project(views, "alpha");
    return alpha && alpha->status == Status::needs_you && alpha->label == "may need approval";
  })) << status_of(*remotes).error.value_or("");

  fs::remove(live);
  EXPECT_TRUE(wait_for([&] {
    const auto views = sessions.scan();
    const SessionView* alpha = find_project(views, "alpha");
    return alpha && alpha->status == Status::working && alpha->label == "thinking";
  }));

  // Left by a CLI that was killed mid-turn: the turn is over.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  append(live, fmt::format(R"({{"pid":{},"sessionId":"5867","status":"busy","statusUpdatedAt":{}}})", gone,
                           static_cast<long long>(now_seconds() * 1000)));
  EXPECT_TRUE(wait_for([&] {
    const auto views = sessions.scan();
    const SessionView* alpha = find_project(views, "alpha");
    return alpha && alpha->status == Status::done && alpha->label == "done";
  }));
  remotes->stop_all();
}

// A Codex command put to the person on the host, and the rule saved there that lets it run.
TEST_F(RealSshd, ACodexCommandARuleOnTheHostAllowsIsAtWork) {
  const std::string stamp = "2030-01-01T00:00:00Z";
  append(sshd_.remote_home() / ".codex/sessions" / today_folder() / "rollout-2.jsonl",
         fmt::format(R"({{"timestamp":"{0}","type":"turn_context","payload":{{"cwd":"/work/delta",)"
                     R"("approval_policy":"on-request"}}}})"
                     "\n"
                     R"({{"timestamp":"{0}","type":"response_item","payload":{{"type":"function_call",)"
                     R"("name":"exec_command","arguments":"{{\"cmd\":\"make deploy\",)"
                     R"(\"sandbox_permissions\":\"require_escalated\"}}"}}}})"
                     "\n",
                     stamp));
  auto remotes = std::make_shared<Remotes>(sshd_.ssh_program(), quick());
  ASSERT_EQ(remotes->set_hosts({testhost()}), std::nullopt);
  auto made = Sessions::with_home(local_home_, remotes, SessionFilter{24, std::nullopt});
  ASSERT_TRUE(made);
  Sessions sessions = std::move(*made);
  const auto delta_reads = [&](Status status, std::string_view label) {
    return wait_for([&] {
      const auto views = sessions.scan();
      const SessionView* delta = find_project(views, "delta");
      return delta && delta->status == status && delta->label == label;
    });
  };
  EXPECT_TRUE(delta_reads(Status::needs_you, "may need approval")) << status_of(*remotes).error.value_or("");

  append(sshd_.remote_home() / ".codex/rules/default.rules",
         "prefix_rule(pattern=[\"make\"], decision=\"allow\")\n");
  EXPECT_TRUE(delta_reads(Status::working, "working"));
  remotes->stop_all();
}

TEST_F(RealSshd, RestartedServerIsReconnected) {
  append(sshd_.remote_home() / ".claude/projects/p/s.jsonl", claude_prompt("/work/p", "hello"));
  Remotes remotes(sshd_.ssh_program(), quick());
  ASSERT_EQ(remotes.set_hosts({testhost()}), std::nullopt);
  ASSERT_TRUE(wait_for([&] { return status_of(remotes).last_seen.has_value(); }));
  ASSERT_EQ(remotes.sessions(0, now_seconds()).size(), 1u);

  sshd_.stop();
  ASSERT_TRUE(wait_for([&] { return status_of(remotes).state == HostState::Unreachable; }));
  EXPECT_TRUE(status_of(remotes).error.has_value());
  EXPECT_TRUE(
      remotes.sessions(0, now_seconds()).empty());  // not connected: no sessions, though they are still held

  ASSERT_EQ(sshd_.restart(), std::nullopt);
  ASSERT_TRUE(wait_for([&] { return status_of(remotes).state == HostState::Connected; }));
  EXPECT_EQ(status_of(remotes).error, std::nullopt);
  EXPECT_TRUE(wait_for([&] { return remotes.sessions(0, now_seconds()).size() == 1; }));
}

TEST_F(RealSshd, UnknownKeyIsAuthFailedAndWaitsTheLongPause) {
  Remotes remotes(sshd_.ssh_program(false), quick());
  ASSERT_EQ(remotes.set_hosts({testhost()}), std::nullopt);
  ASSERT_TRUE(wait_for([&] { return status_of(remotes).state == HostState::AuthFailed; }));
  EXPECT_THAT(status_of(remotes).error.value_or(""), testing::HasSubstr("Permission denied"));
  // The first wait of a new link is skipped once; the second try fails the same way and then waits.
  ASSERT_TRUE(wait_for([&] { return ssh_pids().size() == 2; }));
  std::this_thread::sleep_for(1s);  // ten times the back-off
  EXPECT_EQ(ssh_pids().size(), 2u);
  EXPECT_EQ(status_of(remotes).state, HostState::AuthFailed);
}

TEST_F(RealSshd, StoppingLeavesNoSshProcess) {
  Remotes remotes(sshd_.ssh_program(), quick());
  ASSERT_EQ(
      remotes.set_hosts(
          {testhost(), RemoteHost{.alias = "127.0.0.1", .enabled = true, .port = 1, .name = std::nullopt}}),
      std::nullopt);
  ASSERT_TRUE(wait_for([&] { return status_of(remotes).state == HostState::Connected; }));
  const auto links = remotes.links();
  remotes.stop_all();
  EXPECT_TRUE(remotes.status().empty());
  for (const auto& link : links) EXPECT_TRUE(link->wait_finished(60s));
  const auto pids = ssh_pids();
  EXPECT_FALSE(pids.empty());
  for (const pid_t pid : pids) {
    EXPECT_TRUE(wait_for([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; })) << pid;
  }
}

}  // namespace
}  // namespace kirova::sessions::remote
