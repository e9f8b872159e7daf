// One person's road through the whole application, over the real core and its windows, with
// gmediarender as the television in a network namespace of the test's own: the first-run window finds the
// TV and casts the chosen face, the TV plays H.264 1280x720 with AAC, a style chosen in the settings window
// changes the decoded picture, a renderer that dies shows in the menu and the cast comes back by itself
// when it returns, the make-faces sheet connects Claude Code (its real CLI) and Codex and still shows them
// connected on later openings, and Quit leaves the renderer STOPPED with the process gone within 3 s.
//
// The application's process must live in our namespace, so the test runs itself again under
// `ip netns exec`; the first process keeps the renderer, kills and restarts it when the road asks, and
// times the quit from outside.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>

#include "app/makefaces/make_faces_sheet.h"
#include "app/menu/menu_content.h"
#include "app/menu/menu_window.h"
#include "app/onboarding/choose_face_step.h"
#include "app/onboarding/find_tv_step.h"
#include "app/onboarding/onboarding_window.h"
#include "app/onboarding/welcome_step.h"
#include "app/settings/face_options.h"
#include "app/settings/face_picker.h"
#include "base/file.h"
#include "base/testing/peers.h"
#include "dlna/actions.h"
#include "dlna/device.h"
#include "dlna/tests/netns.h"
#include "models/connections/face_server.h"
#include "shell/app_model.h"
#include "shell/launch.h"
#include "shell/quit.h"
#include "shell/settings_opener.h"
#include "video/tests/command.h"

namespace kirova::app::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using models::connections::AgentClient;

constexpr const char* kUdn = "5b81e0c2-kirova-whole-app";
constexpr const char* kDescriptionUrl = "http://192.0.2.1:49494/description.xml";
constexpr const char* kChild = "KIROVA_WHOLE_APP_CHILD";
constexpr int kFrameBytes = 64 * 36;

bool spin_until(const std::function<bool()>& done, int limit_ms = 120'000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limit_ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Closed windows go as they would between turns of the program's own loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return done();
}

std::string text_of(const fs::path& path) { return base::read_file(path).value_or(""); }

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A tool run off the main thread while the application's loop goes on.
testing::CommandResult run_aside(const std::string& command) {
  auto running = std::async(std::launch::async, [command] { return testing::run_command(command); });
  spin_until([&] { return running.wait_for(0s) == std::future_status::ready; }, 600'000);
  return running.get();
}

// A tool run from the TV's own address, since the stream answers only the TV it was sent to.
testing::CommandResult run_as_tv(const std::string& command) {
  return run_aside("ip netns exec " + variable("KIROVA_WHOLE_APP_TV_NS") + " " + command);
}

// One picture of the stream, shrunk to 64x36 grey levels; empty when ffmpeg got none.
std::string frame_of(const std::string& url) {
  const auto got = run_as_tv("timeout 60 ffmpeg -nostdin -v error -i '" + url +
                             "' -frames:v 1 -vf scale=64:36 -f rawvideo -pix_fmt gray - 2>/dev/null");
  return got.output.size() == kFrameBytes ? got.output : std::string();
}

// A picture of the stream as a PGM file beside the home, for a person to look at.
void keep_picture(const std::string& name, const std::string& grey) {
  std::ofstream(fs::path(variable("HOME")).parent_path() / (name + ".pgm"), std::ios::binary)
      << "P5 64 36 255\n"
      << grey;
}

// The mean difference of two pictures' grey levels, 0 to 255.
double difference(const std::string& a, const std::string& b) {
  double sum = 0;
  for (int i = 0; i < kFrameBytes; ++i)
    sum += std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i])));
  return sum / kFrameBytes;
}

// The road's side of the line to the first process: one word out, one word back.
class Parent {
 public:
  Parent()
      : out_(std::stoi(variable("KIROVA_WHOLE_APP_OUT"))), in_(std::stoi(variable("KIROVA_WHOLE_APP_IN"))) {}
  std::string ask(const std::string& word) {
    tell(word);
    pollfd ready{in_, POLLIN, 0};
    spin_until([&] { return ::poll(&ready, 1, 0) > 0; }, 180'000);
    std::string answer;
    char c = 0;
    while (::read(in_, &c, 1) == 1 && c != '\n') answer += c;
    return answer;
  }
  void tell(const std::string& word) {
    const std::string line = word + "\n";
    ASSERT_EQ(::write(out_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

 private:
  int out_, in_;
};

QCoro::Task<> look(QPointer<models::connections::AgentConnections> connections, bool* done) {
  if (connections) co_await connections->refresh();
  *done = true;
}

void road() {
  Parent parent;
  const std::string claude = variable("KIROVA_WHOLE_APP_CLAUDE");
  // As the program names itself: the AI apps' server entries are named after it.
  QCoreApplication::setApplicationName(QString::fromUtf8(models::connections::AppIdentity::product_name));
  AppModel model(ShellPlaces::find());
  SettingsOpener settings(model);
  std::function<void()> quit = [&model] {
    request_quit(model.face_server(), model.cast(), model.clock(), [] {
      // As the program leaves: at once, without the models' destructors.
      std::fflush(nullptr);
      std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    });
  };
  menu::MenuWindow menu(
      model.cast(), [&settings] { settings.open(); }, quit);
  auto menu_line = [&](const std::string& tv_id) {
    if (!menu.is_open()) menu.open(std::nullopt);
    auto* row = menu.content()->row(tv_id);
    return row ? row->line().toStdString() : std::string("(no row)");
  };

  // First run: welcome, the TV found and picked, the home face chosen, "Show on TestTV".
  ASSERT_TRUE(model.onboarding().should_show());
  auto* first_run = onboarding::show_onboarding_window(model.onboarding(), model.settings(), model.cast(),
                                                       onboarding::MenuPlace::window);
  launch([&]() -> AppModel& { return model; });
  auto* view = first_run->view();
  view->welcome()->default_button()->click();
  std::optional<models::TV> tv;
  ASSERT_TRUE(spin_until([&] {
    for (const auto& found : model.cast().tvs())
      if (found.name == "TestTV" && view->find_tv()->picker()->button(found.id())) tv = found;
    return tv.has_value();
  })) << "the first-run window never listed TestTV";
  QRadioButton* radio = view->find_tv()->picker()->button(tv->id());
  EXPECT_EQ(radio->text(), "TestTV");
  radio->click();
  ASSERT_TRUE(spin_until([&] { return view->find_tv()->default_button()->isEnabled(); }));
  view->find_tv()->default_button()->click();
  ASSERT_TRUE(spin_until([&] { return view->current_step() == view->choose_face(); }));
  ASSERT_TRUE(spin_until([&] { return view->choose_face()->card("home") != nullptr; }))
      << model.faces().load_error().value_or("no error");
  onboarding::FaceCard* card = view->choose_face()->card("home");
  EXPECT_TRUE(spin_until([&] { return card->picture()->has_image(); }))
      << "the card never showed its picture";
  card->click();
  ASSERT_TRUE(spin_until([&] { return model.faces().selected_id() == "home"; }));
  QPushButton* show = view->choose_face()->default_button();
  EXPECT_EQ(show->text(), "Show on TestTV");
  show->click();
  ASSERT_TRUE(spin_until([] { return onboarding::onboarding_window() == nullptr; }));

  // The TV plays the stream: the renderer says so, and ffprobe reads what it is sent.
  ASSERT_TRUE(spin_until([&] { return model.cast().state(*tv) == models::CastState::casting(); }))
      << "the cast never reached casting: " << menu_line(tv->id());
  EXPECT_EQ(menu_line(tv->id()), "Showing dashboard");
  auto device = dlna::Device::fetch(kDescriptionUrl, 10s);
  ASSERT_TRUE(device) << device.error().to_string();
  const std::string url = dlna::get_media_info(*device).value_or("");
  ASSERT_FALSE(url.empty());
  EXPECT_EQ(dlna::get_transport_info(*device, 20s).value_or(""), "PLAYING");
  const auto streams = run_as_tv(
      "timeout 120 ffprobe -v error -show_entries stream=codec_name,width,height "
      "-of csv=p=0 '" +
      url + "' 2>&1");
  EXPECT_NE(streams.output.find("h264,1280,720\n"), std::string::npos) << streams.output;
  EXPECT_NE(streams.output.find("aac\n"), std::string::npos) << streams.output;

  // A style chosen in the settings window reaches the TV's picture. Two pictures of one style differ only
  // where the clock's digits change; the home face's two styles differ by about 5 grey levels on average.
  // The pictures are left in the test's folder when it fails.
  const std::string before = frame_of(url);
  ASSERT_FALSE(before.empty()) << "ffmpeg decoded no picture of " << url;
  const std::string again = frame_of(url);
  ASSERT_FALSE(again.empty());
  const double noise = difference(before, again);
  keep_picture("before", before);
  menu.open(std::nullopt);
  menu.content()->findChild<QAbstractButton*>("settingsButton")->click();
  ASSERT_TRUE(spin_until([&] { return settings.window() && model.settings().is_visible(); }));
  QComboBox* style = settings.window()->face_options()->style_picker();
  ASSERT_TRUE(spin_until([&] { return style->findData("morning") >= 0; }));
  const int morning = style->findData("morning");
  style->setCurrentIndex(morning);
  emit style->activated(morning);
  ASSERT_TRUE(spin_until([&] { return model.cast().showing().style_id == "morning"; }));
  double changed = 0;
  spin_until(
      [&] {
        const std::string after = frame_of(url);
        changed = after.empty() ? 0 : difference(before, after);
        keep_picture("after", after);
        return changed > noise + 2;
      },
      300'000);
  EXPECT_GT(changed, noise + 2) << "the picture did not change with the style (noise " << noise << ")";
  std::cout << "the style changed the picture by " << changed
            << " grey levels (two pictures before: " << noise << ")" << std::endl;

  // The renderer dies: the menu says so; it comes back, and so does the cast, by itself.
  ASSERT_EQ(parent.ask("kill"), "ok");
  // Each says since when (a time of day between the two parts).
  const std::vector<std::pair<std::string, std::string>> lost = {
      {"Reconnecting since ", ", asking the TV to play again…"},
      {"TV not found since ", ". Will reconnect when it's back"}};
  std::string line;
  EXPECT_TRUE(spin_until(
      [&] {
        line = menu_line(tv->id());
        return std::any_of(lost.begin(), lost.end(), [&](const auto& words) {
          return line.starts_with(words.first) && line.ends_with(words.second);
        });
      },
      300'000))
      << line;
  ASSERT_EQ(parent.ask("start"), "ok") << "gmediarender did not come back";
  EXPECT_TRUE(spin_until(
      [&] {
        return model.cast().state(*tv) == models::CastState::casting() &&
               menu_line(tv->id()) == "Showing dashboard";
      },
      600'000))
      << menu_line(tv->id());
  EXPECT_TRUE(spin_until(
      [&] {
        auto back = dlna::Device::fetch(kDescriptionUrl, 10s);
        return back && dlna::get_transport_info(*back, 20s).value_or("") == "PLAYING";
      },
      300'000))
      << "the new renderer never played";

  // The make-faces sheet, three times over: Claude Code and Codex connected on the first, and still
  // shown connected on every later opening.
  auto& connections = model.connections();
  auto* row = settings.window()->findChild<makefaces::MakeFacesRow*>("makeFacesRow");
  ASSERT_NE(row, nullptr);
  const auto status = [&](AgentClient client) {
    auto* client_row =
        row->sheet()->findChild<QWidget*>(QString("clientRow:") + models::connections::raw_value(client));
    return client_row ? client_row->findChild<QLabel*>("status")->text().toStdString() : "(no row)";
  };
  const auto connect = [&](AgentClient client) {
    auto* client_row =
        row->sheet()->findChild<QWidget*>(QString("clientRow:") + models::connections::raw_value(client));
    ASSERT_NE(client_row, nullptr);
    auto* button = client_row->findChild<QPushButton*>("controlButton");
    ASSERT_TRUE(button->isVisibleTo(row->sheet()));
    ASSERT_EQ(button->text(), "Connect") << status(client);
    button->click();
    ASSERT_NE(row->sheet()->confirmation(), nullptr);
    row->sheet()->confirmation()->findChild<QPushButton*>("confirmButton")->click();
    ASSERT_TRUE(
        spin_until([&] { return !connections.working() && connections.outcomes().contains(client); }));
    EXPECT_EQ(connections.state(client), models::connections::ConnectionState::connected()) << status(client);
  };
  for (int opening = 1; opening <= 3; ++opening) {
    SCOPED_TRACE(opening);
    row->findChild<QPushButton*>("setUpButton")->click();
    ASSERT_TRUE(row->showing());
    // Waits for a look begun after the opening's own, so the one the sheet shows is this opening's.
    bool looked = false;
    models::spawn([&connections, &looked] { return look(&connections, &looked); });
    ASSERT_TRUE(spin_until([&] { return looked && !connections.working(); }));
    // What the sheet is given: both apps are still found on this computer.
    EXPECT_TRUE(connections.installed().contains(AgentClient::claude_code));
    EXPECT_TRUE(connections.installed().contains(AgentClient::codex));
    if (opening == 1) {
      EXPECT_EQ(status(AgentClient::claude_code), "In Terminal or your editor");
      EXPECT_NE(status(AgentClient::codex), "Not on this computer");
      connect(AgentClient::claude_code);
      EXPECT_EQ(status(AgentClient::claude_code), "Connected. Start a new Claude Code session to use it.");
      connect(AgentClient::codex);
      EXPECT_EQ(status(AgentClient::codex), "Connected. Start a new Codex session to use it.");
    } else {
      EXPECT_EQ(status(AgentClient::claude_code), "Connected");
      EXPECT_EQ(status(AgentClient::codex), "Connected");
    }
    row->sheet()->findChild<QPushButton*>("doneButton")->click();
    ASSERT_TRUE(spin_until([&] { return !row->showing(); }));
  }
  const auto listed = run_aside("'" + claude + "' mcp list 2>&1");
  EXPECT_NE(listed.output.find("lumetra: http://127.0.0.1:"), std::string::npos) << listed.output;
  const std::string codex = text_of(fs::path(variable("HOME")) / ".codex/config.toml");
  EXPECT_NE(codex.find("[mcp_servers.lumetra]"), std::string::npos) << codex;

  // Quit from the menu; the first process times the rest.
  parent.tell("quit");
  menu.open(std::nullopt);
  menu.content()->findChild<QAbstractButton*>("quitButton")->click();
  spin_until([] { return false; }, 300'000);
  ADD_FAILURE() << "Quit never left";
}

// The renderer as the TV, in its namespace; none when it did not answer within a generous while.
std::unique_ptr<dlna::testing::ChildProcess> start_renderer(const dlna::testing::NetnsPair& pair,
                                                            const fs::path& log) {
  auto renderer = std::make_unique<dlna::testing::ChildProcess>(
      std::vector<std::string>{"ip", "netns", "exec", pair.renderer_ns, "gmediarender", "-I",
                               pair.renderer_if, "-f", "TestTV", "-u", kUdn, "--gstout-videosink=fakesink",
                               "--gstout-audiosink=fakesink", "--logfile=stdout"},
      log.string());
  bool up = false;
  dlna::testing::NetnsPair::run_in(pair.our_ns, [&] {
    for (int i = 0; i < 300 && !up; ++i) {
      up = dlna::Device::fetch(kDescriptionUrl, 1s).has_value();
      if (!up) ::usleep(100'000);
    }
  });
  return up ? std::move(renderer) : nullptr;
}

std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return line.empty() ? "(end)" : line;
}

TEST(WholeApplication, FirstRunCastStyleRecoveryConnectionsAndQuit) {
  if (std::getenv(kChild)) {
    road();
    return;
  }
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces";
  for (const char* tool : {"gmediarender", "ffprobe", "ffmpeg"})
    if (!testing::have_tool(tool)) KIROVA_PEER_MISSING() << tool << " is not installed";
  const std::string npm = variable("KIROVA_NPM_DIR").empty() ? variable("HOME") + "/.cache/kirova-npm"
                                                             : variable("KIROVA_NPM_DIR");
  const fs::path claude = fs::path(npm) / "node_modules/.bin/claude";
  if (::access(claude.c_str(), X_OK) != 0)
    KIROVA_PEER_MISSING() << "the Claude Code CLI is not installed at " << claude;
  std::string why;
  auto pair = dlna::testing::NetnsPair::make(&why);
  if (!pair) GTEST_SKIP() << "cannot make network namespaces: " << why;

  const fs::path root = fs::temp_directory_path() / ("kirova-whole-app-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path home = root / "home";
  // Codex is known by its folder; Claude Code by the launcher an installer leaves in ~/.local/bin.
  fs::create_directories(home / ".codex");
  fs::create_directories(home / ".local/bin");
  const fs::path launcher = home / ".local/bin/claude";
  std::ofstream(launcher) << "#!/bin/sh\nexec '" << claude.string() << "' \"$@\"\n";
  fs::permissions(launcher, fs::perms::owner_all);
  fs::permissions(root, fs::perms::owner_all);
  const fs::path renderer_log = root / "renderer.log";
  auto renderer = start_renderer(*pair, renderer_log);
  if (!renderer) KIROVA_PEER_MISSING() << "gmediarender did not come up: " << text_of(renderer_log);

  int to_parent[2], to_child[2];
  ASSERT_EQ(::pipe(to_parent), 0);
  ASSERT_EQ(::pipe(to_child), 0);
  const fs::path child_log = root / "app.log";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(to_parent[0]);
    ::close(to_child[1]);
    // Nothing of the person running the tests is read or written: a home of the test's own, no session
    // bus, no keyring; the CLI neither updates itself nor calls home.
    const std::vector<std::pair<const char*, std::string>> environment = {
        {kChild, "1"},
        {"KIROVA_WHOLE_APP_OUT", std::to_string(to_parent[1])},
        {"KIROVA_WHOLE_APP_IN", std::to_string(to_child[0])},
        {"KIROVA_WHOLE_APP_CLAUDE", launcher.string()},
        {"KIROVA_WHOLE_APP_TV_NS", pair->renderer_ns},
        {"HOME", home.string()},
        {"XDG_DATA_HOME", (root / "data").string()},
        {"XDG_CONFIG_HOME", (root / "config").string()},
        {"XDG_RUNTIME_DIR", root.string()},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
        {"SHELL", "/bin/sh"},
        {"PATH", "/usr/local/bin:/usr/bin:/bin"},
        {"DISABLE_AUTOUPDATER", "1"},
        {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
        {"QT_QPA_PLATFORM", "offscreen"}};
    for (const auto& [name, value] : environment) ::setenv(name, value.c_str(), 1);
    FILE* out = std::freopen(child_log.c_str(), "w", stdout);
    if (out) ::dup2(::fileno(stdout), 2);
    ::execlp("ip", "ip", "netns", "exec", pair->our_ns.c_str(), self.c_str(),
             "--gtest_filter=WholeApplication.FirstRunCastStyleRecoveryConnectionsAndQuit",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_parent[1]);
  ::close(to_child[0]);

  const auto answer = [&](const char* word) {
    const std::string line = std::string(word) + "\n";
    EXPECT_EQ(::write(to_child[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  };
  int status = 0;
  std::optional<std::chrono::milliseconds> quit_took;
  for (std::string word = read_line(to_parent[0]); word != "(end)"; word = read_line(to_parent[0])) {
    if (word == "kill") {
      renderer.reset();
      answer("ok");
    } else if (word == "start") {
      renderer = start_renderer(*pair, renderer_log);
      answer(renderer ? "ok" : "no");
    } else if (word == "quit") {
      const auto asked = std::chrono::steady_clock::now();
      // The 3 s grace itself is checked on the virtual clock (shell_test); here only a hang is.
      while (::waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() - asked < 5min)
        ::usleep(10'000);
      quit_took =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
      break;
    }
  }
  if (!quit_took) ::waitpid(child, &status, 0);
  ::close(to_parent[0]);
  ::close(to_child[1]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the road in our namespace failed:\n"
                                                             << text_of(child_log) << "\nrenderer log:\n"
                                                             << text_of(renderer_log);
  ASSERT_TRUE(quit_took) << "the road never quit";
  std::cout << "from Quit until the process was gone: " << quit_took->count() << " ms" << std::endl;
  std::string state;
  dlna::testing::NetnsPair::run_in(pair->our_ns, [&] {
    auto device = dlna::Device::fetch(kDescriptionUrl, 10s);
    if (device) state = dlna::get_transport_info(*device, 20s).value_or("");
  });
  EXPECT_EQ(state, "STOPPED");
  renderer.reset();
  pair.reset();
  if (!::testing::Test::HasFailure()) fs::remove_all(root);
}

}  // namespace
}  // namespace kirova::app::shell
