// The real Claude Code and Codex CLIs, offline in a network namespace of this test's own against a small mock
// of their model APIs on 127.0.0.1, driven in tmux as a person would: at each moment the card the scan gives
// must say what the terminal shows.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/testing/peers.h"
#include "sessions/record_time.h"
#include "sessions/scan.h"

namespace kirova::sessions {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The paths here are this test's own, quoted for the shell that runs the peers.
std::string shell_word(const std::string& word) {
  std::string text = "'";
  for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

struct Ran {
  int status;
  std::string output;
};

Ran run(const std::string& command) {
  Ran ran{-1, {}};
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return ran;
  char buffer[4096];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) ran.output.append(buffer, got);
  ran.status = ::pclose(pipe);
  return ran;
}

// The CLIs scripts/deps installs with npm, outside the tree.
fs::path npm_tool(std::string_view name) {
  const char* npm = std::getenv("KIROVA_NPM_DIR");
  const char* home = std::getenv("HOME");
  return fs::path(npm ? npm : std::string(home ? home : "") + "/.cache/kirova-npm") / "node_modules/.bin" /
         name;
}

class RealAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("real-agent-" + base::random_name(8));
    fs::remove_all(home_);
    fs::create_directories(home_ / "proj");
    socket_ = (home_ / "tmux.sock").string();
  }
  void TearDown() override {
    run("tmux -S " + shell_word(socket_) + " kill-server");
    // The CLIs may still be writing their last files as they end.
    std::error_code error;
    for (int tries = 0; tries < 100 && (fs::remove_all(home_, error), error); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // The mock in the namespace's first window, the CLI (`command`, run in the project folder with HOME set)
  // in a second, kept open after the CLI exits so its last words stay readable: killing the tmux server
  // ends them all.
  bool start(const std::string& command) {
    const std::string mock =
        fmt::format("python3 {} 8765 2>{}", shell_word(std::string(KIROVA_TEST_DATA) + "/model_api.py"),
                    shell_word((home_ / "model_api.log").string()));
    // The tmux server keeps the descriptors it was started with: its output goes to a file, not to the
    // pipe this test reads to its end.
    const std::string log = (home_ / "tmux.log").string();
    const Ran made =
        run(fmt::format("unshare -rn sh -c {} >{} 2>&1 </dev/null; status=$?; cat {}; exit $status",
                        shell_word(fmt::format(
                            "ip link set lo up && exec tmux -S {} -f /dev/null new-session -d -s t -n mock "
                            "-x 120 -y 40 {}",
                            shell_word(socket_), shell_word(mock))),
                        shell_word(log), shell_word(log)));
    if (made.status != 0) {
      ADD_FAILURE() << made.output;
      return false;
    }
    const std::string cli =
        fmt::format("cd {} && env HOME={} {}; sleep 600", shell_word((home_ / "proj").string()),
                    shell_word(home_.string()), command);
    sessions_.emplace(*Sessions::with_home(home_, nullptr, {}));
    return run(fmt::format("tmux -S {} new-window -t t -n cli {}", shell_word(socket_), shell_word(cli)))
               .status == 0;
  }
  // Onboarding done, the key approved and the folder trusted: the CLI opens straight at its prompt, offline
  // against the mock.
  std::string claude_command(const fs::path& claude) {
    std::ofstream(home_ / ".claude.json") << fmt::format(
        R"({{"hasCompletedOnboarding":true,"theme":"dark",)"
        R"("customApiKeyResponses":{{"approved":["dummy"],"rejected":[]}},)"
        R"("projects":{{"{}":{{"hasTrustDialogAccepted":true,"hasCompletedProjectOnboarding":true}}}}}})",
        (home_ / "proj").string());
    return "ANTHROPIC_BASE_URL=http://127.0.0.1:8765 ANTHROPIC_API_KEY=dummy DISABLE_AUTOUPDATER=1 "
           "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 " +
           shell_word(claude.string());
  }
  // A line typed into the shell the CLI window runs.
  void command(const std::string& line) {
    run(fmt::format("tmux -S {} send-keys -t t:cli -l {}", shell_word(socket_), shell_word(line)));
    type("Enter");
  }
  bool peers_missing() {
    return run("command -v tmux && command -v python3 && unshare -rn true").status != 0;
  }
  void type(const std::string& keys) {
    run(fmt::format("tmux -S {} send-keys -t t:cli {}", shell_word(socket_), keys));
  }
  // Keys typed before the CLI reads its prompt, or with the text as one paste, lose the Enter: the text is
  // typed once the prompt is up (`ready` shows and no turn says how to interrupt it), and sent once it shows.
  void submit(const std::string& text, const std::string& ready = "mode on") {
    const auto limit = Clock::now() + std::chrono::seconds(120);
    for (std::string screen = terminal(); Clock::now() < limit; screen = terminal()) {
      if (screen.find(ready) != std::string::npos && screen.find("esc to interrupt") == std::string::npos)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    run(fmt::format("tmux -S {} send-keys -t t:cli -l {}", shell_word(socket_), shell_word(text)));
    wait_for_screen(text);
    type("Enter");
  }
  // Codex's prompt takes keys that come together as a paste, an Enter among them as a new line: Enter again
  // until the mock has been asked with the prompt. (The mock is asked before any dialog of the turn opens, so
  // a second Enter can only land on the prompt.)
  void submit_to_codex(const std::string& text) {
    submit(text, "Ask Codex to do anything");
    const std::string heard = "model api: prompt " + text + "\n";
    const auto limit = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < limit) {
      const auto again = Clock::now() + std::chrono::seconds(15);
      while (Clock::now() < again) {
        if (base::read_file(home_ / "model_api.log").value_or("").find(heard) != std::string::npos) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
      type("Enter");
    }
    ADD_FAILURE() << "Codex never sent \"" << text << "\":\n" << terminal();
  }
  // A key pressed while a dialog is still being drawn can be lost on a busy machine: Enter again until the
  // dialog is gone. An Enter that lands on the empty prompt after it does nothing.
  void confirm(const std::string& dialog) {
    const auto limit = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < limit) {
      type("Enter");
      const auto again = Clock::now() + std::chrono::seconds(5);
      while (Clock::now() < again) {
        if (terminal().find(dialog) == std::string::npos) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
    }
    ADD_FAILURE() << "the dialog \"" << dialog << "\" never went:\n" << terminal();
  }
  // The same for a key whose effect shows: pressed again only when nothing showed for a while.
  void press_until(const std::string& key, const std::string& shown) {
    const auto limit = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < limit) {
      type(key);
      const auto again = Clock::now() + std::chrono::seconds(10);
      while (Clock::now() < again) {
        if (terminal().find(shown) != std::string::npos) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
    }
  }
  void wait_for_screen(const std::string& shown) {
    const auto limit = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < limit) {
      if (terminal().find(shown) != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ADD_FAILURE() << "the terminal never showed \"" << shown << "\":\n" << terminal();
  }
  std::string terminal() {
    return run(fmt::format("tmux -S {} capture-pane -p -t t:cli", shell_word(socket_))).output;
  }
  // The card as it reads `later` seconds from now, what the files say now unchanged: the rules that turn
  // on a session's quiet time are checked without waiting that time out.
  std::optional<SessionView> card(double later = 0) { return card_at(now_seconds() + later); }
  std::optional<SessionView> card_at(double when) {
    for (SessionView& view : sessions_->scan_at(when)) {
      if (view.project == "proj") return std::move(view);
    }
    return std::nullopt;
  }
  // When the newest Codex transcript's last record of `kind` was written, by its own stamp.
  std::optional<double> codex_record_time(std::string_view kind) {
    std::optional<fs::path> newest;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(home_ / ".codex/sessions", error)) {
      if (entry.path().extension() == ".jsonl" && (!newest || entry.path() > *newest)) newest = entry.path();
    }
    if (!newest) return std::nullopt;
    std::optional<double> found;
    std::ifstream in(*newest);
    for (std::string line; std::getline(in, line);) {
      const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
      const auto payload = record.is_object() ? record.find("payload") : record.end();
      if (payload == record.end() || !payload->is_object()) continue;
      const auto type = payload->find("type");
      if (type != payload->end() && type->is_string() && *type == kind) found = record_time(record);
    }
    return found;
  }

  // Waits, with a limit generous for a busy machine, until the terminal shows `shown` and the card has
  // `label`; says which of the two never came.
  void expect_moment(const std::string& moment, const std::string& shown, Status status,
                     const std::string& label, double later = 0) {
    const auto limit = Clock::now() + std::chrono::seconds(120);
    std::string screen;
    std::optional<SessionView> view;
    while (Clock::now() < limit) {
      screen = terminal();
      view = card(later);
      if (screen.find(shown) != std::string::npos && view && view->status == status && view->label == label) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ADD_FAILURE() << moment << ": wanted \"" << shown << "\" on the terminal and " << status_text(status)
                  << " \"" << label << "\" on the card; the card says "
                  << (view ? std::string(status_text(view->status)) + " \"" + view->label + "\"" : "nothing")
                  << ", the terminal:\n"
                  << screen;
  }

  // Codex talks to the mock through a provider of its own.
  void write_codex_config() {
    fs::create_directories(home_ / ".codex");
    std::ofstream(home_ / ".codex/config.toml")
        << "model = \"mock-model\"\nmodel_provider = \"mock\"\n"
           "[model_providers.mock]\nname = \"Mock\"\n"
           "base_url = \"http://127.0.0.1:8765/v1\"\nwire_api = \"responses\"\n";
  }

  fs::path home_;
  std::string socket_;
  std::optional<Sessions> sessions_;
};

TEST_F(RealAgent, ClaudeCodesCardSaysWhatTheTerminalShows) {
  const fs::path claude = npm_tool("claude");
  if (::access(claude.c_str(), X_OK) != 0)
    KIROVA_PEER_MISSING() << "the Claude Code CLI is not at " << claude;
  if (peers_missing())
    KIROVA_PEER_MISSING() << "tmux, python3 or a network namespace of the test's own is missing";
  ASSERT_TRUE(start(claude_command(claude) + " --permission-mode plan --allowedTools 'Bash(python3:*)'"));

  // Plan mode first: its approval is a permission prompt to the CLI, and leaving it goes on in the default
  // mode, which asks before each command.
  submit("plan it");
  expect_moment("plan approval", "Exit plan mode?", Status::needs_you, "may need approval");
  confirm("Exit plan mode?");
  expect_moment("the plan approved", "Exited plan mode", Status::done, "done");

  submit("say hello");
  expect_moment("an answer in text", "Hello there.", Status::done, "done");

  // The CLI writes the call only once it is answered: only its live state knows the prompt is up.
  submit("use the tool");
  expect_moment("a permission prompt left waiting", "Do you want to proceed?", Status::needs_you,
                "may need approval");
  confirm("Do you want to proceed?");
  expect_moment("the prompt allowed", "Done.", Status::done, "done");

  submit("ask me");
  expect_moment("a question", "Which colour?", Status::needs_you, "needs your answer");
  confirm("enter to select");
  expect_moment("the question answered", "Which colour? → Red", Status::done, "done");

  // An allowed command running past the 20 seconds after which a waiting call may need approval.
  submit("sleep a while");
  expect_moment("a long allowed command", "time.sleep(120)", Status::working, "working");
  expect_moment("the command 25 s on", "time.sleep(120)", Status::working, "working", 25);
  press_until("Escape", "Interrupted");
  expect_moment("Escape", "Interrupted", Status::done, "done");

  // The CLI runs the sub-agent in the background and ends its own turn, waiting for it: the session is at
  // work until the agent is done. The agent's own transcript makes no card.
  submit("use an agent");
  expect_moment("a background agent at work", "Waiting for 1 background agent", Status::working, "working");
  expect_moment("the background agent 25 s on", "Waiting for 1 background agent", Status::working, "working",
                25);
  EXPECT_EQ(std::ranges::count(sessions_->scan(), std::string("proj"), &SessionView::project), 1);
  expect_moment("the background agent done", "\"Look around\" finished", Status::done, "done");

  submit("fail now");
  expect_moment("an API error", "API Error: 400", Status::done, "done");

  submit("/exit");
  expect_moment("/exit", "claude --resume", Status::done, "done");
}

// `claude -p` killed mid-turn (a closed terminal, the out-of-memory killer) leaves its transcript at the
// prompt and its live file behind, since only a clean exit takes the file back: the shell's prompt is free
// again, and the card says the turn is over.
TEST_F(RealAgent, AClaudeKilledMidTurnIsNoLongerAtWork) {
  const fs::path claude = npm_tool("claude");
  if (::access(claude.c_str(), X_OK) != 0)
    KIROVA_PEER_MISSING() << "the Claude Code CLI is not at " << claude;
  if (peers_missing())
    KIROVA_PEER_MISSING() << "tmux, python3 or a network namespace of the test's own is missing";
  const std::string cli = claude_command(claude);
  ASSERT_TRUE(start("bash --norc --noprofile"));
  command(cli + " -p 'sleep a while' --allowedTools 'Bash(python3:*)'");
  // Print mode shows nothing until it ends: the card alone says the command runs.
  expect_moment("a command running", "", Status::working, "working");

  std::optional<long long> pid;
  for (const auto& entry : fs::directory_iterator(home_ / ".claude/sessions")) {
    if (entry.path().extension() != ".json") continue;
    const nlohmann::json live = nlohmann::json::parse(std::ifstream(entry.path()), nullptr, false);
    if (live.is_object() && live.contains("pid") && live["pid"].is_number_integer())
      pid = live["pid"].get<long long>();
  }
  ASSERT_TRUE(pid) << "no live file under " << home_ / ".claude/sessions";
  ASSERT_EQ(::kill(static_cast<pid_t>(*pid), SIGKILL), 0);
  expect_moment("the CLI killed", "Killed", Status::done, "done");
}

// Codex's own terminal, asking the person before a command leaves the sandbox: the CLI writes the call as
// its prompt opens, and the card says so from that moment, not only once 20 quiet seconds have passed; a
// command the person allowed for good is at work, not waiting.
TEST_F(RealAgent, CodexsInteractiveCardSaysWhatTheTerminalShows) {
  const fs::path codex = npm_tool("codex");
  if (::access(codex.c_str(), X_OK) != 0) KIROVA_PEER_MISSING() << "the Codex CLI is not at " << codex;
  if (peers_missing())
    KIROVA_PEER_MISSING() << "tmux, python3 or a network namespace of the test's own is missing";
  write_codex_config();
  ASSERT_TRUE(
      start(shell_word(codex.string()) + " --no-alt-screen --no-daemon --ask-for-approval on-request"));
  submit_to_codex("say hello");
  expect_moment("an answer in text", "Hello there.", Status::done, "done");

  submit_to_codex("use the tool");
  expect_moment("an approval prompt", "Would you like to run the following command?", Status::needs_you,
                "may need approval");
  const std::optional<double> asked = codex_record_time("function_call");
  ASSERT_TRUE(asked);
  const std::optional<SessionView> at_once = card_at(*asked + 1);
  ASSERT_TRUE(at_once);
  EXPECT_EQ(at_once->status, Status::needs_you);
  EXPECT_EQ(at_once->label, "may need approval");
  press_until("y", "Done.");
  expect_moment("the command approved", "Done.", Status::done, "done");

  // "Don't ask again": the CLI saves a rule and runs the command, which the card then shows at work.
  submit_to_codex("use the slow tool");
  expect_moment("a slow command's prompt", "Reason: Wait a while", Status::needs_you, "may need approval");
  press_until("p", "You approved codex to always run");
  expect_moment("the slow command allowed for good", "esc to interrupt", Status::working, "working");
  expect_moment("the slow command done", "Waited.", Status::done, "done");

  submit_to_codex("use another tool");
  expect_moment("a second prompt", "Would you like to run the following command?", Status::needs_you,
                "may need approval");
  press_until("Escape", "Conversation interrupted");
  expect_moment("the prompt refused with Escape", "Conversation interrupted", Status::done, "done");
}

// Codex runs each prompt with `codex exec`, a session file each; its approval policy is "on-request", under
// which a command in the sandbox runs without asking.
TEST_F(RealAgent, CodexsCardSaysWhatTheTerminalShows) {
  const fs::path codex = npm_tool("codex");
  if (::access(codex.c_str(), X_OK) != 0) KIROVA_PEER_MISSING() << "the Codex CLI is not at " << codex;
  if (peers_missing())
    KIROVA_PEER_MISSING() << "tmux, python3 or a network namespace of the test's own is missing";
  write_codex_config();
  ASSERT_TRUE(start("bash --norc --noprofile"));
  const std::string exec = shell_word(codex.string()) + " exec --skip-git-repo-check";

  command(exec + " 'say hello'; echo FIRST-OVER");
  expect_moment("an answer in text", "FIRST-OVER\n", Status::done, "done");
  command(exec + " 'sleep a while'");
  // The command runs past the 20 seconds after which a waiting call may need approval.
  expect_moment("a long command in the sandbox", "time.sleep(60)", Status::working, "working");
  expect_moment("the command 25 s on", "time.sleep(60)", Status::working, "working", 25);
  expect_moment("the command done", "Done.", Status::done, "done");
}

}  // namespace
}  // namespace kirova::sessions
