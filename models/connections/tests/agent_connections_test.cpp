// The AI-app connections model on fixture homes: which refresh applies, what each app's settings say, one
// change at a time, Claude Code's remove and add commands, the Claude app's restart, and the failures.
#include "models/connections/agent_connections.h"
#include "base/testing/peers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "models/connections/codex_config.h"
#include "models/connections/mcp_servers_json.h"
#include "peers.h"

namespace kirova::models::connections {
namespace {

using testing::finish;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;
using Failure = AgentConnections::Failure;
using Outcome = AgentConnections::Outcome;

const MCPEndpoint model_endpoint{"lumetra", 30123, "tok", "/run/user/1000/lumetra/mcp.sock"};

// Tools that are found where the test says, answer as it says, and record each command line.
class FakeTools final : public AgentTools {
 public:
  std::map<std::string, std::filesystem::path> found;
  std::vector<std::vector<std::string>> runs;
  std::map<std::string, ToolRun> answers;  // by the joined arguments; status 0 otherwise
  bool hold_locate = false;
  std::vector<Completion> held;

  QCoro::Task<std::optional<std::filesystem::path>> locate(std::string name) override {
    if (hold_locate) {
      Completion release;
      held.push_back(release);
      co_await release.wait();
    }
    const auto it = found.find(name);
    co_return it == found.end() ? std::nullopt : std::optional(it->second);
  }
  QCoro::Task<ToolRun> run(std::filesystem::path, std::vector<std::string> arguments) override {
    runs.push_back(arguments);
    std::string joined;
    for (const auto& word : arguments) joined += (joined.empty() ? "" : " ") + word;
    const auto it = answers.find(joined);
    co_return it == answers.end() ? ToolRun{0, ""} : it->second;
  }
};

class FakeClaudeApp final : public ClaudeApp {
 public:
  bool installed = false;
  std::optional<WallTime> launched;
  int restarts = 0;
  bool is_installed() const override { return installed; }
  std::optional<WallTime> launch_date() const override { return launched; }
  QCoro::Task<> restart() override {
    ++restarts;
    launched = WallTime(std::chrono::hours(1000));
    co_return;
  }
};

struct Fixture {
  TempFolder home;
  AgentPaths paths = AgentPaths::for_home(home.path(), {});
  std::shared_ptr<FakeTools> tools = std::make_shared<FakeTools>();
  std::shared_ptr<FakeClaudeApp> app = std::make_shared<FakeClaudeApp>();
  std::shared_ptr<BlockingPool> pool = std::make_shared<BlockingPool>(2);
  WallTime now{std::chrono::hours(10)};

  std::unique_ptr<AgentConnections> model(
      FaceServerStatus status = FaceServerStatus::serving(model_endpoint)) {
    return std::make_unique<AgentConnections>(status, "lumetra", paths, tools, app, pool,
                                              [this] { return now; });
  }
};

TEST(AgentConnectionsPaths, FollowTheLinuxPlaces) {
  const auto plain = AgentPaths::for_home("/home/me", {});
  EXPECT_EQ(plain.claude_settings(), "/home/me/.config/Claude/claude_desktop_config.json");
  EXPECT_EQ(plain.claude_code_file, "/home/me/.claude.json");
  EXPECT_EQ(plain.codex_settings(), "/home/me/.codex/config.toml");
  const auto set = AgentPaths::for_home("/home/me", {{"XDG_CONFIG_HOME", "/cfg"}, {"CODEX_HOME", "/cx"}});
  EXPECT_EQ(set.claude_settings(), "/cfg/Claude/claude_desktop_config.json");
  EXPECT_EQ(set.codex_settings(), "/cx/config.toml");
  EXPECT_EQ(AgentPaths::for_home("/h", {{"XDG_CONFIG_HOME", "relative"}}).claude_folder, "/h/.config/Claude");
  EXPECT_EQ(agent_client("claudeCode"), AgentClient::claude_code);
  EXPECT_EQ(agent_client("Claude"), std::nullopt);
}

TEST(AgentConnectionsRefresh, ReadsEveryAppAndWhichAreInstalled) {
  Fixture f;
  std::filesystem::create_directories(f.paths.claude_folder);
  write_text(
      f.paths.claude_code_file,
      R"({"mcpServers": {"lumetra": {"type": "http", "url": "http://127.0.0.1:30123/mcp", "headers": {"Authorization": "Bearer tok"}}}})");
  f.tools->found["claude"] = "/bin/claude";
  f.tools->found["codex"] = "/bin/codex";
  auto model = f.model();
  finish(model->refresh());
  EXPECT_TRUE(model->has_checked());
  EXPECT_EQ(model->installed(),
            (std::set<AgentClient>{AgentClient::claude, AgentClient::claude_code, AgentClient::codex}));
  EXPECT_EQ(model->state(AgentClient::claude), ConnectionState::not_connected());
  EXPECT_EQ(model->state(AgentClient::claude_code), ConnectionState::connected());
  EXPECT_EQ(model->state(AgentClient::codex), ConnectionState::not_connected());

  // Codex counts by its folder without a tool, and the Claude app by its own word.
  f.tools->found.clear();
  std::filesystem::remove_all(f.paths.claude_folder);
  std::filesystem::create_directories(f.paths.codex_folder);
  f.app->installed = true;
  finish(model->refresh());
  EXPECT_EQ(model->installed(), (std::set<AgentClient>{AgentClient::claude, AgentClient::codex}));
}

TEST(AgentConnectionsRefresh, OnlyTheNewestRefreshApplies) {
  Fixture f;
  f.tools->found["claude"] = "/bin/claude";
  auto model = f.model();
  f.tools->hold_locate = true;
  int changes = 0;
  QObject::connect(model.get(), &AgentConnections::has_checked_changed, [&] { ++changes; });
  QObject::connect(model.get(), &AgentConnections::installed_changed, [&] { ++changes; });
  bool first_done = false, second_done = false;
  auto run = [](QCoro::Task<> task, bool* done) -> QCoro::Task<> {
    co_await task;
    *done = true;
  };
  auto first = run(model->refresh(), &first_done);
  testing::wait_for([&] { return f.tools->held.size() == 1; });
  auto second = run(model->refresh(), &second_done);
  testing::wait_for([&] { return f.tools->held.size() == 2; });
  f.tools->hold_locate = false;
  f.tools->held[0].complete();
  testing::wait_for([&] { return first_done; });
  EXPECT_FALSE(model->has_checked());
  EXPECT_EQ(changes, 0);
  f.tools->held[1].complete();
  testing::wait_for([&] { return second_done; });
  EXPECT_TRUE(model->has_checked());
  EXPECT_EQ(model->installed(), std::set<AgentClient>{AgentClient::claude_code});
}

TEST(AgentConnectionsChange, DoesNothingWhileTheServerHasFailed) {
  Fixture f;
  auto model = f.model(FaceServerStatus::failed("no socket"));
  finish(model->connect(AgentClient::claude));
  EXPECT_TRUE(model->outcomes().empty());
  EXPECT_FALSE(std::filesystem::exists(f.paths.claude_settings()));
  finish(model->refresh());
  EXPECT_EQ(model->state(AgentClient::claude), ConnectionState::not_connected());
}

// The server starts once the keyring gives the token: from then on changes go through, against the
// endpoint it serves on, and the states are read again against it.
TEST(AgentConnectionsChange, AServerThatStartsLaterIsUsedOnceItServes) {
  Fixture f;
  write_text(
      f.paths.claude_code_file,
      R"({"mcpServers": {"lumetra": {"type": "http", "url": "http://127.0.0.1:30123/mcp", "headers": {"Authorization": "Bearer tok"}}}})");
  auto model = f.model(FaceServerStatus::failed("it waits for the keyring"));
  finish(model->refresh());
  EXPECT_NE(model->state(AgentClient::claude_code), ConnectionState::connected());
  int changes = 0;
  QObject::connect(model.get(), &AgentConnections::status_changed, [&] { ++changes; });
  model->set_status(FaceServerStatus::serving(model_endpoint));
  EXPECT_EQ(changes, 1);
  testing::wait_for([&] { return model->state(AgentClient::claude_code) == ConnectionState::connected(); });
  finish(model->connect(AgentClient::claude));
  EXPECT_TRUE(std::filesystem::exists(f.paths.claude_settings()));
}

TEST(AgentConnectionsChange, OneChangeAtATime) {
  Fixture f;
  f.tools->found["claude"] = "/bin/claude";
  auto model = f.model();
  f.tools->hold_locate = true;
  bool done = false;
  auto run = [](QCoro::Task<> task, bool* done) -> QCoro::Task<> {
    co_await task;
    *done = true;
  };
  auto first = run(model->connect(AgentClient::claude_code), &done);
  testing::wait_for([&] { return f.tools->held.size() == 1; });
  EXPECT_EQ(model->working(), AgentClient::claude_code);
  finish(model->connect(AgentClient::codex));
  EXPECT_FALSE(std::filesystem::exists(f.paths.codex_settings()));
  EXPECT_EQ(model->working(), AgentClient::claude_code);
  f.tools->hold_locate = false;
  for (auto& held : f.tools->held) held.complete();
  testing::wait_for([&] {
    for (auto& held : f.tools->held) held.complete();
    return done;
  });
  EXPECT_EQ(model->working(), std::nullopt);
  EXPECT_EQ(model->outcomes().at(AgentClient::claude_code).kind, Outcome::Kind::connected);
}

TEST(AgentConnectionsClaudeApp, ConnectsThroughItsFileAndAsksForARestart) {
  Fixture f;
  f.app->launched = WallTime(std::chrono::hours(9));
  auto model = f.model();
  finish(model->refresh());
  finish(model->connect(AgentClient::claude));
  EXPECT_EQ(model->state(AgentClient::claude), ConnectionState::connected());
  EXPECT_EQ(model->outcomes().at(AgentClient::claude), (Outcome{Outcome::Kind::connected, std::nullopt}));
  EXPECT_EQ(read_text(f.paths.claude_settings()), model_endpoint.command_entry());
  EXPECT_TRUE(model->claude_needs_restart());
  finish(model->restart_claude());
  EXPECT_EQ(f.app->restarts, 1);
  EXPECT_FALSE(model->claude_needs_restart());
  EXPECT_FALSE(model->is_restarting_claude());
  // The outcome stays through the change's own refresh and goes with the next one.
  finish(model->refresh());
  EXPECT_TRUE(model->outcomes().empty());
}

TEST(AgentConnectionsClaudeApp, DisconnectingWithoutAFileWritesNothingButCounts) {
  Fixture f;
  f.app->launched = WallTime(std::chrono::hours(9));
  auto model = f.model();
  finish(model->disconnect(AgentClient::claude));
  EXPECT_EQ(model->outcomes().at(AgentClient::claude).kind, Outcome::Kind::disconnected);
  EXPECT_FALSE(std::filesystem::exists(f.paths.claude_folder));
  EXPECT_TRUE(model->claude_needs_restart());
}

TEST(AgentConnectionsClaudeApp, ReportsBrokenLinksAndUnreadableSettings) {
  Fixture f;
  std::filesystem::create_directories(f.paths.claude_folder);
  std::filesystem::create_symlink(f.home / "gone.json", f.paths.claude_settings());
  auto model = f.model();
  finish(model->connect(AgentClient::claude));
  EXPECT_EQ(model->outcomes().at(AgentClient::claude),
            (Outcome{Outcome::Kind::failed, Failure{Failure::Kind::broken_link, ""}}));
  EXPECT_EQ(model->state(AgentClient::claude), ConnectionState::unreadable());
  EXPECT_FALSE(model->claude_needs_restart());

  std::filesystem::remove(f.paths.claude_settings());
  write_text(f.paths.claude_settings(), "[1, 2]");
  finish(model->connect(AgentClient::claude));
  EXPECT_EQ(model->outcomes().at(AgentClient::claude),
            (Outcome{Outcome::Kind::failed, Failure{Failure::Kind::unreadable_settings, ""}}));
  EXPECT_EQ(read_text(f.paths.claude_settings()), "[1, 2]");
}

TEST(AgentConnectionsCodex, ConnectsAndDisconnectsThroughItsFile) {
  Fixture f;
  std::filesystem::create_directories(f.paths.codex_folder);
  write_text(f.paths.codex_settings(),
             "model = \"gpt-5\"\r\n[mcp_servers.corvel]\r\nurl = \"http://old\"\r\n");
  ::chmod(f.paths.codex_settings().c_str(), 0644);
  auto model = f.model();
  finish(model->refresh());
  EXPECT_EQ(model->state(AgentClient::codex), ConnectionState::elsewhere("http://old"));
  finish(model->connect(AgentClient::codex));
  EXPECT_EQ(model->state(AgentClient::codex), ConnectionState::connected());
  EXPECT_EQ(read_text(f.paths.codex_settings()),
            "model = \"gpt-5\"\r\n[mcp_servers.lumetra]\r\nurl = \"http://127.0.0.1:30123/mcp\"\r\n"
            "http_headers = { Authorization = \"Bearer tok\" }\r\n");
  struct stat info;
  ASSERT_EQ(::stat(f.paths.codex_settings().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // it holds the token now
  EXPECT_EQ(read_text(f.paths.codex_folder / "config.toml.lumetra-backup"),
            "model = \"gpt-5\"\r\n[mcp_servers.corvel]\r\nurl = \"http://old\"\r\n");
  finish(model->disconnect(AgentClient::codex));
  EXPECT_EQ(model->state(AgentClient::codex), ConnectionState::not_connected());
  EXPECT_EQ(read_text(f.paths.codex_settings()), "model = \"gpt-5\"\r\n");
  EXPECT_EQ(model->outcomes().at(AgentClient::codex).kind, Outcome::Kind::disconnected);
}

TEST(AgentConnectionsCodex, AFileThatIsNotTextIsUnreadable) {
  Fixture f;
  std::filesystem::create_directories(f.paths.codex_folder);
  write_text(f.paths.codex_settings(), "model = \"\xFF\"\n");
  auto model = f.model();
  finish(model->refresh());
  EXPECT_EQ(model->state(AgentClient::codex), ConnectionState::unreadable());
  finish(model->connect(AgentClient::codex));
  EXPECT_EQ(model->outcomes().at(AgentClient::codex),
            (Outcome{Outcome::Kind::failed, Failure{Failure::Kind::unreadable_settings, ""}}));
}

TEST(AgentConnectionsClaudeCode, RunsTheRemovalsAndTheAddItNeeds) {
  const std::vector<std::string> remove_ours = {"mcp", "remove", "--scope", "user", "lumetra"};
  const std::vector<std::string> remove_former = {"mcp", "remove", "--scope", "user", "corvel"};
  const auto add = model_endpoint.claude_arguments();
  const std::string ours_entry = R"("lumetra": {"type": "http", "url": "http://127.0.0.1:1/mcp"})";
  struct Case {
    std::optional<std::string> file;
    bool connect;
    std::vector<std::vector<std::string>> runs;
  };
  const std::vector<Case> cases = {
      {std::nullopt, true, {add}},
      {R"({"mcpServers": {"corvel": {"url": "x"}}})", true, {remove_former, add}},
      {"{\"mcpServers\": {" + ours_entry + "}}", true, {remove_ours, add}},
      {"{\"mcpServers\": {" + ours_entry + ", \"corvel\": {}}}", true, {remove_former, remove_ours, add}},
      {std::nullopt, false, {remove_ours}},
      {"not json", false, {remove_ours}},
      {R"({"mcpServers": {"corvel": {}}})", false, {remove_former}},
      {"{\"mcpServers\": {" + ours_entry + ", \"corvel\": {}}}", false, {remove_ours, remove_former}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.tools->found["claude"] = "/bin/claude";
    if (c.file) write_text(f.paths.claude_code_file, *c.file);
    auto model = f.model();
    finish(model->refresh());
    finish(c.connect ? model->connect(AgentClient::claude_code)
                     : model->disconnect(AgentClient::claude_code));
    EXPECT_EQ(f.tools->runs, c.runs) << c.file.value_or("<none>") << (c.connect ? " connect" : " disconnect");
    EXPECT_EQ(model->outcomes().at(AgentClient::claude_code).kind,
              c.connect ? Outcome::Kind::connected : Outcome::Kind::disconnected);
  }
}

TEST(AgentConnectionsClaudeCode, ReportsTheToolsFailures) {
  Fixture f;
  auto model = f.model();
  finish(model->connect(AgentClient::claude_code));
  EXPECT_EQ(model->outcomes().at(AgentClient::claude_code),
            (Outcome{Outcome::Kind::failed, Failure{Failure::Kind::not_found, ""}}));

  f.tools->found["claude"] = "/bin/claude";
  std::string add;
  for (const auto& word : model_endpoint.claude_arguments()) add += (add.empty() ? "" : " ") + word;
  f.tools->answers[add] = ToolRun{1, "MCP server lumetra already exists"};
  f.tools->answers["mcp remove --scope user lumetra"] = ToolRun{1, "No MCP server named lumetra"};
  f.tools->answers["mcp remove --scope user corvel"] = ToolRun{1, "No MCP server named corvel"};
  finish(model->connect(AgentClient::claude_code));
  EXPECT_EQ(
      model->outcomes().at(AgentClient::claude_code),
      (Outcome{Outcome::Kind::failed, Failure{Failure::Kind::tool, "MCP server lumetra already exists"}}));
  write_text(f.paths.claude_code_file, R"({"mcpServers": {"lumetra": {}, "corvel": {}}})");
  f.tools->runs.clear();
  finish(model->disconnect(AgentClient::claude_code));
  EXPECT_EQ(f.tools->runs.size(), 2u);
  EXPECT_EQ(model->outcomes().at(AgentClient::claude_code),
            (Outcome{Outcome::Kind::failed, Failure{Failure::Kind::tool, "No MCP server named lumetra"}}));
}

// The real Claude Code CLI from npm, with a temporary home and no network: our commands connect and
// disconnect it, and `claude mcp list` shows the entry as we wrote it.
class RealClaudeTools final : public AgentTools {
 public:
  RealClaudeTools(std::filesystem::path claude, std::filesystem::path home, bool isolate)
      : claude_(std::move(claude)), home_(std::move(home)), isolate_(isolate) {}
  QCoro::Task<std::optional<std::filesystem::path>> locate(std::string name) override {
    co_return name == "claude" ? std::optional(claude_) : std::nullopt;
  }
  QCoro::Task<ToolRun> run(std::filesystem::path tool, std::vector<std::string> arguments) override {
    Environment environment = {{"HOME", home_.string()},
                               {"PATH", "/usr/bin:/bin"},
                               {"DISABLE_AUTOUPDATER", "1"},
                               {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                               {"HTTPS_PROXY", "http://127.0.0.1:9"},
                               {"HTTP_PROXY", "http://127.0.0.1:9"}};
    std::vector<std::string> words;
    std::filesystem::path program = tool;
    if (isolate_) {
      // A network namespace of its own, with nothing but a loopback that is down.
      program = "/usr/bin/unshare";
      words = {"-rn", tool.string()};
    }
    words.insert(words.end(), arguments.begin(), arguments.end());
    co_return co_await execute(program, std::move(words), std::move(environment), std::chrono::seconds(60),
                               std::make_shared<SystemClock>());
  }

 private:
  std::filesystem::path claude_, home_;
  bool isolate_;
};

std::filesystem::path npm_claude() {
  const char* npm = std::getenv("KIROVA_NPM_DIR");
  const char* real_home = std::getenv("HOME");
  const std::filesystem::path folder =
      npm ? npm : std::string(real_home ? real_home : "") + "/.cache/kirova-npm";
  return folder / "node_modules/.bin/claude";
}

bool can_isolate() { return testing::run_peer("/usr/bin/unshare", {"-rn", "true"}).status == 0; }

TEST(AgentConnectionsClaudeCode, TheRealCliConnectsAndDisconnects) {
  const auto claude = npm_claude();
  if (::access(claude.c_str(), X_OK) != 0)
    KIROVA_PEER_MISSING() << "the Claude Code CLI is not installed at " << claude;
  Fixture f;
  const bool isolate = can_isolate();
  if (!isolate) std::cerr << "unshare -rn is not available: the CLI runs with a dead proxy instead\n";
  write_text(f.paths.claude_code_file,
             R"({"mcpServers": {"corvel": {"type": "http", "url": "http://127.0.0.1:1/mcp"}}})");
  auto tools = std::make_shared<RealClaudeTools>(claude, f.home.path(), isolate);
  auto model = std::make_unique<AgentConnections>(FaceServerStatus::serving(model_endpoint), "lumetra",
                                                  f.paths, tools, f.app, f.pool);
  finish(model->refresh());
  EXPECT_EQ(model->state(AgentClient::claude_code), ConnectionState::elsewhere("http://127.0.0.1:1/mcp"));
  finish(model->connect(AgentClient::claude_code));
  ASSERT_EQ(model->outcomes().at(AgentClient::claude_code),
            (Outcome{Outcome::Kind::connected, std::nullopt}));
  EXPECT_EQ(model->state(AgentClient::claude_code), ConnectionState::connected());
  EXPECT_EQ(AgentConnections::claude_code_server_names(model->settings_file(AgentClient::claude_code)),
            std::set<std::string>{"lumetra"});
  const auto list = finish(tools->run(claude, {"mcp", "list"}));
  EXPECT_NE(list.output.find("lumetra: http://127.0.0.1:30123/mcp (HTTP)"), std::string::npos) << list.output;
  const auto get = finish(tools->run(claude, {"mcp", "get", "lumetra"}));
  EXPECT_NE(get.output.find("Scope: User"), std::string::npos) << get.output;
  EXPECT_NE(get.output.find("Authorization"), std::string::npos) << get.output;

  finish(model->disconnect(AgentClient::claude_code));
  EXPECT_EQ(model->outcomes().at(AgentClient::claude_code),
            (Outcome{Outcome::Kind::disconnected, std::nullopt}));
  EXPECT_EQ(model->state(AgentClient::claude_code), ConnectionState::not_connected());
  const auto after = finish(tools->run(claude, {"mcp", "list"}));
  EXPECT_EQ(after.output.find("lumetra"), std::string::npos) << after.output;
}

// The real CLI in the home's ~/.local/bin, found and run through the login shell's search path as the
// application does: Connect adds it (the CLI, started with that path, finds its own interpreter), the CLI
// lists it, and every later look still finds it and reads it as connected.
TEST(AgentConnectionsClaudeCode, TheRealCliFoundInTheHomeStaysFoundOnEveryLook) {
  const auto claude = npm_claude();
  if (::access(claude.c_str(), X_OK) != 0)
    GTEST_SKIP() << "the Claude Code CLI is not installed at " << claude;
  Fixture f;
  // A launcher as an installer leaves one; without a network of its own the CLI gets a dead proxy.
  const std::string start = can_isolate() ? "exec /usr/bin/unshare -rn " : "exec ";
  const auto launcher = f.home / ".local/bin/claude";
  std::filesystem::create_directories(launcher.parent_path());
  write_text(launcher, "#!/bin/sh\n" + start + "'" + claude.string() + "' \"$@\"\n");
  ::chmod(launcher.c_str(), 0755);
  const Environment environment = {
      {"HOME", f.home.path().string()},      {"PATH", "/usr/bin:/bin"},
      {"DISABLE_AUTOUPDATER", "1"},          {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
      {"HTTPS_PROXY", "http://127.0.0.1:9"}, {"HTTP_PROXY", "http://127.0.0.1:9"}};
  auto tools =
      std::make_shared<ShellTools>("/bin/sh", f.home.path(), std::make_shared<SystemClock>(), environment);
  auto model = std::make_unique<AgentConnections>(FaceServerStatus::serving(model_endpoint), "lumetra",
                                                  f.paths, tools, f.app, f.pool);
  finish(model->refresh());
  ASSERT_TRUE(model->installed().contains(AgentClient::claude_code));
  finish(model->connect(AgentClient::claude_code));
  ASSERT_EQ(model->outcomes().at(AgentClient::claude_code),
            (Outcome{Outcome::Kind::connected, std::nullopt}));
  const auto list = testing::run_peer(
      "/usr/bin/env", {"-i", "HOME=" + f.home.path().string(), "PATH=/usr/bin:/bin", "DISABLE_AUTOUPDATER=1",
                       "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1", "HTTPS_PROXY=http://127.0.0.1:9",
                       "HTTP_PROXY=http://127.0.0.1:9", launcher.string(), "mcp", "list"});
  EXPECT_NE(list.output.find("lumetra: http://127.0.0.1:30123/mcp (HTTP)"), std::string::npos) << list.output;
  for (int look = 1; look <= 4; ++look) {
    finish(model->refresh());
    EXPECT_TRUE(model->installed().contains(AgentClient::claude_code)) << "look " << look;
    EXPECT_EQ(model->state(AgentClient::claude_code), ConnectionState::connected()) << "look " << look;
  }
}

}  // namespace
}  // namespace kirova::models::connections
