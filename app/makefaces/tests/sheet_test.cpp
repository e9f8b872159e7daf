// The make-faces row and sheet over the real connections model on a fixture home: the first look before a
// refresh, the server's failure, confirming and cancelling a change, the rows while an app is worked on,
// the start-at-login switch, the copy rows' exact texts, and the screenshots of each client state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "app/makefaces/make_faces_sheet.h"
#include "app/ui/theme.h"
#include "models/connections/codex_config.h"
#include "peers.h"
#include "shots.h"

namespace kirova::app::makefaces {
namespace {

using models::Completion;
using models::connections::AgentPaths;
using models::connections::AgentTools;
using models::connections::ClaudeApp;
using models::connections::FaceServerStatus;
using models::connections::MCPEndpoint;
using models::connections::ToolRun;
using models::connections::WallTime;
using models::connections::testing::TempFolder;
using models::connections::testing::wait_for;
using models::connections::testing::write_text;
using ui::testing::grab;
using ui::testing::palette_for;
using ui::testing::save_shot;

const MCPEndpoint endpoint{"lumetra", 30123, "0123456789abcdef0123456789abcdef",
                           "/run/user/1000/my faces/mcp.sock"};

// Tools found as the test says; while `hold` is set each run waits until the test lets it go.
class Tools final : public AgentTools {
 public:
  std::map<std::string, std::filesystem::path> found;
  bool hold = false;
  std::vector<Completion> held;

  QCoro::Task<std::optional<std::filesystem::path>> locate(std::string name) override {
    const auto it = found.find(name);
    co_return it == found.end() ? std::nullopt : std::optional(it->second);
  }
  QCoro::Task<ToolRun> run(std::filesystem::path, std::vector<std::string>) override {
    if (hold) {
      Completion release;
      held.push_back(release);
      co_await release.wait();
    }
    co_return ToolRun{0, ""};
  }
};

class App final : public ClaudeApp {
 public:
  bool installed = true;
  std::optional<WallTime> launched;
  bool is_installed() const override { return installed; }
  std::optional<WallTime> launch_date() const override { return launched; }
  QCoro::Task<> restart() override {
    launched = WallTime(std::chrono::hours(1000));
    co_return;
  }
};

class Login final : public StartAtLogin {
 public:
  bool on = false;
  bool registers = true;
  bool launches_at_login() const override { return on; }
  void set_launches_at_login(bool value) override {
    if (registers) on = value;
    emit launches_at_login_changed();
  }
};

class SheetTest : public ::testing::Test {
 protected:
  void make(FaceServerStatus status = FaceServerStatus::serving(endpoint)) {
    connections = std::make_unique<AgentConnections>(status, "lumetra", paths, tools, app, pool,
                                                     [this] { return now; });
    sheet = std::make_unique<MakeFacesSheet>(*connections, login, clock);
  }
  void TearDown() override {
    for (auto& release : tools->held) release.complete();
    wait_for([this] { return !connections || !connections->working(); });
    sheet.reset();
    models::settle();
  }
  // Shows the sheet and waits for the refresh it starts.
  void open() {
    sheet->show();
    wait_for([this] { return connections->has_checked(); });
    models::settle();
  }
  ClientRow* row(AgentClient client) {
    return sheet->findChild<ClientRow*>(QString("clientRow:") + models::connections::raw_value(client));
  }
  QString status(AgentClient client) { return row(client)->findChild<QLabel*>("status")->text(); }
  QPushButton* control(AgentClient client) {
    auto* button = row(client)->findChild<QPushButton*>("controlButton");
    return button->isVisibleTo(sheet.get()) ? button : nullptr;
  }
  bool spinning(AgentClient client) {
    return row(client)->findChild<QProgressBar*>("progress")->isVisibleTo(sheet.get());
  }
  bool enabled(AgentClient client) { return row(client)->findChild<QWidget*>("labelledRow")->isEnabled(); }
  QMessageBox* confirmation() { return sheet->confirmation(); }
  void answer(const char* button) {
    ASSERT_NE(confirmation(), nullptr);
    confirmation()->findChild<QPushButton*>(button)->click();
    models::settle();
  }

  TempFolder home;
  AgentPaths paths = AgentPaths::for_home(home.path(), {});
  std::shared_ptr<Tools> tools = std::make_shared<Tools>();
  std::shared_ptr<App> app = std::make_shared<App>();
  std::shared_ptr<models::BlockingPool> pool = std::make_shared<models::BlockingPool>(2);
  WallTime now{std::chrono::hours(10)};
  std::shared_ptr<models::VirtualClock> clock = std::make_shared<models::VirtualClock>();
  Login login;
  std::unique_ptr<AgentConnections> connections;
  std::unique_ptr<MakeFacesSheet> sheet;
};

TEST_F(SheetTest, ChecksFirstThenShowsEachApp) {
  tools->found["claude"] = "/bin/claude";
  make();
  for (const AgentClient client : models::connections::all_agent_clients) {
    EXPECT_EQ(status(client), "Checking…");
    EXPECT_TRUE(spinning(client));
    EXPECT_EQ(control(client), nullptr);
  }
  open();
  EXPECT_EQ(status(AgentClient::claude), "The Claude desktop app");
  ASSERT_NE(control(AgentClient::claude), nullptr);
  EXPECT_EQ(control(AgentClient::claude)->text(), "Connect");
  EXPECT_EQ(status(AgentClient::claude_code), "In Terminal or your editor");
  EXPECT_EQ(status(AgentClient::codex), "Not on this computer");
  EXPECT_EQ(control(AgentClient::codex), nullptr);
  EXPECT_FALSE(spinning(AgentClient::claude));
  EXPECT_EQ(sheet->width(), 540);
}

TEST_F(SheetTest, AFailedServerShowsOnlyItsFailure) {
  make(FaceServerStatus::failed("the socket is in use by another copy"));
  auto* failure = sheet->findChild<QLabel*>("failure");
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->text(),
            "Lumetra couldn't open its connection for AI apps. The socket is in use by another copy.");
  EXPECT_EQ(row(AgentClient::claude), nullptr);
  EXPECT_EQ(sheet->findChild<KeepRunning*>(), nullptr);
  EXPECT_EQ(sheet->findChild<ByHand*>(), nullptr);
  EXPECT_NE(sheet->findChild<QPushButton*>("doneButton"), nullptr);
}

TEST_F(SheetTest, ChangesAreConfirmedFirst) {
  std::filesystem::create_directories(paths.codex_folder);
  make();
  open();
  control(AgentClient::codex)->click();
  ASSERT_NE(confirmation(), nullptr);
  EXPECT_EQ(confirmation()->text(), "Connect Lumetra to Codex?");
  EXPECT_EQ(confirmation()->informativeText(), connect_explanation(AgentClient::codex));
  EXPECT_EQ(sheet->confirming(), (MakeFacesSheet::Change{AgentClient::codex, true}));

  answer("cancelButton");
  EXPECT_EQ(sheet->confirming(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(paths.codex_settings()));
  EXPECT_EQ(status(AgentClient::codex), "The Codex app, in Terminal or your editor");

  control(AgentClient::codex)->click();
  answer("confirmButton");
  EXPECT_EQ(sheet->confirming(), std::nullopt);
  wait_for([this] { return connections->outcomes().contains(AgentClient::codex); });
  models::settle();
  EXPECT_EQ(status(AgentClient::codex), "Connected. Start a new Codex session to use it.");
  EXPECT_EQ(control(AgentClient::codex)->text(), "Disconnect…");

  control(AgentClient::codex)->click();
  EXPECT_EQ(confirmation()->text(), "Disconnect Lumetra from Codex?");
  EXPECT_EQ(confirmation()->informativeText(), "The faces you've made stay.");
  EXPECT_EQ(confirmation()->buttonRole(confirmation()->findChild<QPushButton*>("confirmButton")),
            QMessageBox::DestructiveRole);
  EXPECT_EQ(confirmation()->findChild<QPushButton*>("confirmButton")->text(), "Disconnect");
  answer("confirmButton");
  wait_for(
      [this] { return connections->state(AgentClient::codex).kind == ConnectionState::Kind::not_connected; });
}

TEST_F(SheetTest, WhileOneAppIsWorkedOnTheOthersWait) {
  tools->found["claude"] = "/bin/claude";
  make();
  open();
  tools->hold = true;
  control(AgentClient::claude_code)->click();
  answer("confirmButton");
  wait_for([this] { return !tools->held.empty(); });
  models::settle();
  EXPECT_TRUE(spinning(AgentClient::claude_code));
  EXPECT_TRUE(enabled(AgentClient::claude_code));
  EXPECT_FALSE(enabled(AgentClient::claude));
  EXPECT_FALSE(enabled(AgentClient::codex));
  EXPECT_TRUE(sheet->findChild<QPushButton*>("doneButton")->isEnabled());

  tools->hold = false;
  for (auto& release : tools->held) release.complete();
  wait_for([this] { return !connections->working(); });
  models::settle();
  EXPECT_TRUE(enabled(AgentClient::claude));
  EXPECT_FALSE(spinning(AgentClient::claude_code));
}

TEST_F(SheetTest, ConnectingTheRunningClaudeAppOffersARestart) {
  app->launched = WallTime(std::chrono::hours(1));
  make();
  open();
  auto* restart = row(AgentClient::claude)->findChild<QPushButton*>("restartClaudeButton");
  EXPECT_FALSE(restart->isVisibleTo(sheet.get()));
  control(AgentClient::claude)->click();
  answer("confirmButton");
  wait_for([this] { return connections->outcomes().contains(AgentClient::claude); });
  models::settle();
  EXPECT_EQ(status(AgentClient::claude), "Connected. Quit and reopen Claude to start.");
  EXPECT_TRUE(restart->isVisibleTo(sheet.get()));
  restart->click();
  wait_for([this] { return !connections->claude_needs_restart(); });
  models::settle();
  EXPECT_FALSE(restart->isVisibleTo(sheet.get()));
}

TEST_F(SheetTest, UnreadableSettingsUnfoldTheTextsByHand) {
  std::filesystem::create_directories(paths.claude_folder);
  write_text(paths.claude_settings(), "{ not json");
  make();
  open();
  EXPECT_EQ(status(AgentClient::claude),
            "Lumetra couldn't read its settings, so it left them as they are. Set it up by hand below.");
  ASSERT_NE(control(AgentClient::claude), nullptr);
  EXPECT_EQ(control(AgentClient::claude)->text(), "Another app, or by hand");
  auto* by_hand = sheet->findChild<ByHand*>();
  EXPECT_FALSE(by_hand->isVisibleTo(sheet.get()));
  control(AgentClient::claude)->click();
  EXPECT_TRUE(sheet->shows_by_hand());
  EXPECT_TRUE(by_hand->isVisibleTo(sheet.get()));
  sheet->findChild<QToolButton*>("byHandToggle")->click();  // folded again by hand
  EXPECT_FALSE(sheet->shows_by_hand());
  EXPECT_FALSE(by_hand->isVisibleTo(sheet.get()));
}

TEST_F(SheetTest, StartAtLoginSwitchGoesOnceOn) {
  make();
  auto* toggle = sheet->findChild<QCheckBox*>("startAtLoginSwitch");
  sheet->show();
  EXPECT_TRUE(toggle->isVisible());
  EXPECT_FALSE(toggle->isChecked());
  login.registers = false;  // a refused registration puts it back
  toggle->click();
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_TRUE(toggle->isVisible());
  login.registers = true;
  toggle->click();
  EXPECT_TRUE(login.on);
  EXPECT_FALSE(toggle->isVisible());
  EXPECT_TRUE(sheet->findChild<QLabel*>("keepRunningText")->isVisible());
  EXPECT_EQ(sheet->findChild<QLabel*>("keepRunningText")->text().toStdString(),
            "Your AI app reaches Lumetra while it's open, in the system tray. If you quit it, open it again "
            "before asking for a face.");
}

TEST_F(SheetTest, CopyRowsPutTheirExactTextsOnTheClipboard) {
  make();
  const std::pair<QString, QString> rows[] = {
      {"URL", "http://127.0.0.1:30123/mcp"},
      {"Header", "Authorization: Bearer 0123456789abcdef0123456789abcdef"},
      {"JSON", QString::fromStdString(endpoint.http_entry()).chopped(1)},
      {"Command", "/usr/bin/nc -U '/run/user/1000/my faces/mcp.sock'"},
      {"JSON, for apps that start a command", QString::fromStdString(endpoint.command_entry()).chopped(1)},
      {"Claude Code", QString::fromStdString(endpoint.claude_command_line())},
      {"Codex", QString::fromStdString(models::connections::CodexConfig::codex_snippet(endpoint))},
  };
  ASSERT_EQ(by_hand_texts(endpoint).size(), std::size(rows));
  for (const auto& [label, text] : rows) {
    SCOPED_TRACE(label.toStdString());
    auto* row = sheet->findChild<QWidget*>("copyRow:" + label);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<QLabel*>("value")->text(), text);
    QGuiApplication::clipboard()->setText("something else");
    auto* copy = row->findChild<QPushButton*>("copyButton");
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    EXPECT_EQ(copy->text(), "Copied");
  }
  // "Copied" stays for a moment, a second click starts the moment again, and then "Copy" comes back.
  auto* copy = sheet->findChild<QWidget*>("copyRow:URL")->findChild<QPushButton*>("copyButton");
  models::settle();
  clock->advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(copy->text(), "Copied");
  copy->click();
  models::settle();
  clock->advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(copy->text(), "Copied");
  clock->advance(std::chrono::milliseconds(600));
  EXPECT_EQ(copy->text(), "Copy");
  EXPECT_EQ(sheet->findChild<QWidget*>("copyRow:Codex")->findChild<QPushButton*>("copyButton")->text(),
            "Copy");
  EXPECT_TRUE(rows[2].second.endsWith("}"));
  EXPECT_TRUE(rows[2].second.contains("\n  \"mcpServers\""));
}

TEST_F(SheetTest, TheRowOpensAFreshSheetEachTime) {
  make();
  QWidget settings;
  MakeFacesRow make_faces(*connections, login, clock, &settings);
  settings.show();
  auto* set_up = make_faces.findChild<QPushButton*>("setUpButton");
  set_up->click();
  ASSERT_TRUE(make_faces.showing());
  make_faces.sheet()->set_shows_by_hand(true);
  make_faces.sheet()->findChild<QPushButton*>("doneButton")->click();
  models::settle();
  wait_for([&] { return !make_faces.showing(); });
  set_up->click();
  ASSERT_TRUE(make_faces.showing());
  EXPECT_FALSE(make_faces.sheet()->shows_by_hand());
  wait_for([this] { return connections->has_checked(); });
  make_faces.sheet()->close();
  wait_for([&] { return !make_faces.showing(); });
}

// Screenshots of each client state in both looks; the probe checks the green check of a connected app.
TEST_F(SheetTest, Screenshots) {
  // Claude connected, Claude Code set up for an earlier copy and not installed, Codex unreadable.
  std::filesystem::create_directories(paths.claude_folder);
  std::filesystem::create_directories(paths.codex_folder);
  write_text(paths.claude_settings(), "{}");
  write_text(paths.claude_code_file,
             R"({"mcpServers": {"lumetra": {"type": "http", "url": "http://127.0.0.1:31999/mcp"}}})");
  write_text(paths.codex_settings(), std::string("\xff\xfe\x00\x01", 4));
  make();
  ASSERT_TRUE(AgentConnections::rewrite_settings(connections->settings_file(AgentClient::claude), true,
                                                 AgentClient::claude, endpoint) == std::nullopt);
  for (const bool dark : {true, false}) {
    const QString look = dark ? "dark" : "light";
    sheet.reset();
    sheet = std::make_unique<MakeFacesSheet>(*connections, login, clock);
    sheet->setPalette(palette_for(dark));
    open();
    ASSERT_EQ(connections->state(AgentClient::claude), ConnectionState::connected());
    const QImage shot = sheet->grab().toImage();
    save_shot(shot, "sheet-states-" + look);
    auto* check = row(AgentClient::claude)->findChild<QLabel*>("check");
    ASSERT_TRUE(check->isVisibleTo(sheet.get()));
    const QPoint centre = check->mapTo(sheet.get(), check->rect().center());
    // The check's disc, just inside its edge.
    const QPoint at = centre + QPoint(0, -4);
    EXPECT_TRUE(ui::testing::near(shot.pixelColor(at * shot.devicePixelRatio()),
                                  ui::colours(palette_for(dark)).green))
        << shot.pixelColor(at * shot.devicePixelRatio()).name().toStdString();
    sheet->set_shows_by_hand(true);
    sheet->resize(540, 1400);  // tall enough to show every copy row without scrolling
    models::settle();
    save_shot(sheet->grab().toImage(), "sheet-by-hand-" + look);
  }
  sheet.reset();
  auto failed =
      std::make_unique<AgentConnections>(FaceServerStatus::failed("the socket is in use"), "lumetra", paths,
                                         tools, app, pool, [this] { return now; });
  auto unchecked = std::make_unique<AgentConnections>(FaceServerStatus::serving(endpoint), "lumetra", paths,
                                                      tools, app, pool, [this] { return now; });
  for (const bool dark : {true, false}) {
    const QString look = dark ? "dark" : "light";
    MakeFacesSheet failed_sheet(*failed, login, clock);
    failed_sheet.setPalette(palette_for(dark));
    save_shot(failed_sheet.grab().toImage(), "sheet-failed-" + look);
    MakeFacesSheet checking_sheet(*unchecked, login, clock);  // never shown, so it never refreshes
    checking_sheet.setPalette(palette_for(dark));
    save_shot(checking_sheet.grab().toImage(), "sheet-checking-" + look);
  }
  models::settle();
}

}  // namespace
}  // namespace kirova::app::makefaces
