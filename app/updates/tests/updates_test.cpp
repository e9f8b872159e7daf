// The update host over a fake updater: it starts only with both build keys, once; the switch mirrors the
// updater's setting and writes only changes; a ready update goes to the quiet install unless it is critical
// or installs are manual, and switching installs off drops the install that waits.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <vector>

#include "models/testing/fakes.h"
#include "updates/idle.h"
#include "updates/updates.h"
#include "updates/version.h"

namespace kirova::app {
namespace {

using std::chrono::seconds;

class FakeUpdater final : public UpdaterFramework {
 public:
  bool setting = true;
  std::vector<bool> writes;
  UpdaterDelegate* delegate = nullptr;
  int starts = 0;
  int checks = 0;
  bool installation = true;

  void start(UpdaterDelegate* d) override {
    delegate = d;
    ++starts;
  }
  bool installs_here() const override { return installation; }
  bool automatically_installs() const override { return setting; }
  void set_automatically_installs(bool value) override {
    setting = value;
    writes.push_back(value);
  }
  void check_for_updates() override { ++checks; }
  QString status() const override { return {}; }
};

UpdateItem item(std::string version, bool critical = false) {
  UpdateItem item;
  item.version = std::move(version);
  item.critical = critical;
  return item;
}

struct UpdatesFixture {
  std::shared_ptr<models::VirtualClock> clock = std::make_shared<models::VirtualClock>();
  FakeUpdater* updater = nullptr;  // owned by the host once made
  bool framework_setting = true;
  bool installation = true;
  int made = 0;
  BuildInfo seen;
  bool idle = true;

  std::unique_ptr<Updates> host(std::string feed = "https://example.test/appcast.xml",
                                std::string key = "a2V5") {
    return std::make_unique<Updates>(
        BuildInfo{"Lumetra", "app.lumetra.Lumetra", "1.0.0", std::move(feed), std::move(key)},
        [this](const BuildInfo& info) {
          ++made;
          seen = info;
          auto fake = std::make_unique<FakeUpdater>();
          fake->setting = framework_setting;
          fake->installation = installation;
          updater = fake.get();
          return fake;
        },
        clock);
  }
  std::function<bool()> is_idle() {
    return [this] { return idle; };
  }

  // A started host and the count of install actions it ran.
  int installs = 0;
  std::function<void()> install() {
    return [this] { ++installs; };
  }
  std::unique_ptr<Updates> started() {
    auto started = host();
    started->start(is_idle());
    return started;
  }
};

TEST(Updates, StartsOnlyWithAFeedAndAKey) {
  struct Case {
    const char* name;
    std::string feed;
    std::string key;
  };
  const Case cases[] = {
      {"no feed", "", "a2V5"},
      {"no key", "https://example.test/appcast.xml", ""},
      {"spaces and tabs only", " \t ", "\t"},
      {"a blank key", "https://example.test/appcast.xml", "   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdatesFixture f;
    auto host = f.host(c.feed, c.key);
    QSignalSpy available(host.get(), &Updates::is_available_changed);
    host->start(f.is_idle());
    EXPECT_EQ(f.made, 0);
    EXPECT_EQ(host->controller(), nullptr);
    EXPECT_EQ(host->quiet(), nullptr);
    EXPECT_FALSE(host->is_available());
    EXPECT_TRUE(host->installs_automatically());
    EXPECT_EQ(available.count(), 0);
    host->set_installs_automatically(false);  // no updater to write to, nothing breaks
    host->refresh_installs_automatically();
    EXPECT_FALSE(host->installs_automatically());
  }
}

// A copy with a feed that isn't an installation: the updater is started (it says so in the log), and the
// settings offer no updates.
TEST(Updates, ACopyThatCantInstallOffersNoUpdates) {
  UpdatesFixture f;
  f.installation = false;
  auto host = f.host();
  QSignalSpy available(host.get(), &Updates::is_available_changed);
  host->start(f.is_idle());
  EXPECT_EQ(f.updater->starts, 1);
  EXPECT_FALSE(host->is_available());
  EXPECT_EQ(available.count(), 0);
}

// A build configured without the update cache variables (as a distribution package is) never starts.
TEST(Updates, ThisBuildWithoutKeysNeverStarts) {
  const auto info = this_build();
  EXPECT_EQ(info.name, "Lumetra");
  EXPECT_TRUE(Version::parse(info.version)) << info.version;
  if (!info.feed_url.empty() && !info.public_key.empty()) GTEST_SKIP() << "this build carries update keys";
  int made = 0;
  Updates host(
      info,
      [&](const BuildInfo&) -> std::unique_ptr<UpdaterFramework> {
        ++made;
        return std::make_unique<FakeUpdater>();
      },
      std::make_shared<models::VirtualClock>());
  host.start([] { return true; });
  EXPECT_EQ(made, 0);
  EXPECT_FALSE(host.is_available());
}

// An installation's build-info.json, as a bundle's Info values: texts only; a name, id or version that
// isn't one keeps the compiled value, a feed or key that isn't one counts as none.
TEST(BuildInformation, AnInstallationsFileGivesTheValues) {
  const BuildInfo compiled{"Lumetra", "app.lumetra.Lumetra", "1.0.0", "https://compiled/feed",
                           "Y29tcGlsZWQ="};
  struct Case {
    const char* text;
    std::optional<BuildInfo> read;
  };
  const Case cases[] = {
      {R"({"name": "Lumetra", "id": "app.x", "version": "2.1.0", "update_feed": "http://127.0.0.1:8/f.xml",
           "update_public_key": "a2V5"})",
       BuildInfo{"Lumetra", "app.x", "2.1.0", "http://127.0.0.1:8/f.xml", "a2V5"}},
      {R"({"version": "2.1.0"})", BuildInfo{"Lumetra", "app.lumetra.Lumetra", "2.1.0", "", ""}},
      {R"({"name": 7, "version": null, "update_feed": ["x"], "update_public_key": true})",
       BuildInfo{"Lumetra", "app.lumetra.Lumetra", "1.0.0", "", ""}},
      {R"(["not", "an", "object"])", std::nullopt},
      {"{\"name\": ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = read_build_info(c.text, compiled);
    ASSERT_EQ(read.has_value(), c.read.has_value());
    if (!read) continue;
    EXPECT_EQ(read->name, c.read->name);
    EXPECT_EQ(read->id, c.read->id);
    EXPECT_EQ(read->version, c.read->version);
    EXPECT_EQ(read->feed_url, c.read->feed_url);
    EXPECT_EQ(read->public_key, c.read->public_key);
  }
  EXPECT_EQ(build_info_file("/opt/Lumetra/versions/1.0.0/bin/lumetra"),
            "/opt/Lumetra/versions/1.0.0/share/lumetra/build-info.json");
}

TEST(Updates, StartsOnceWithTheTrimmedKeys) {
  UpdatesFixture f;
  auto host = f.host(" https://example.test/appcast.xml\t", "\ta2V5 ");
  QSignalSpy available(host.get(), &Updates::is_available_changed);
  host->start(f.is_idle());
  host->start(f.is_idle());
  EXPECT_EQ(f.made, 1);
  EXPECT_EQ(f.updater->starts, 1);
  EXPECT_EQ(f.updater->delegate, host.get());
  EXPECT_EQ(f.seen.feed_url, "https://example.test/appcast.xml");
  EXPECT_EQ(f.seen.public_key, "a2V5");
  EXPECT_TRUE(host->is_available());
  EXPECT_EQ(available.count(), 1);
  EXPECT_TRUE(f.updater->writes.empty()) << "the setting was already true";
  EXPECT_TRUE(host->supports_gentle_reminders());
  EXPECT_TRUE(host->shows_scheduled_update(UpdateItem{}, false));
}

TEST(Updates, TheSwitchMirrorsTheUpdatersSetting) {
  UpdatesFixture f;
  f.framework_setting = false;
  auto host = f.host();
  QSignalSpy changed(host.get(), &Updates::installs_automatically_changed);
  host->start(f.is_idle());
  EXPECT_FALSE(host->installs_automatically());
  EXPECT_EQ(changed.count(), 1);

  host->set_installs_automatically(false);  // the same value: no signal, no write
  EXPECT_EQ(changed.count(), 1);
  host->set_installs_automatically(true);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_TRUE(f.updater->setting);

  // The updater's setting changed behind the host's back: refreshing picks it up.
  f.updater->setting = false;
  const auto writes = f.updater->writes.size();
  host->refresh_installs_automatically();
  EXPECT_FALSE(host->installs_automatically());
  EXPECT_EQ(changed.count(), 3);
  host->refresh_installs_automatically();
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(f.updater->writes.size(), writes + 1) << "only the refresh that changed something writes back";
}

TEST(Updates, AReadyUpdateWaitsForTwoIdleLooks) {
  UpdatesFixture f;
  auto host = f.started();
  EXPECT_TRUE(f.updater->delegate->install_instead_of_at_quit(item("1.1.0"), f.install()));
  models::settle();
  f.idle = false;
  f.clock->advance(seconds(30));
  f.idle = true;
  f.clock->advance(seconds(30));
  EXPECT_EQ(f.installs, 0) << "a busy look starts the count again";
  f.clock->advance(seconds(30));
  EXPECT_EQ(f.installs, 1);
  f.clock->advance(seconds(300));
  EXPECT_EQ(f.installs, 1);
}

TEST(Updates, CriticalOrManualUpdatesWaitForQuit) {
  UpdatesFixture f;
  auto host = f.started();
  EXPECT_FALSE(host->install_instead_of_at_quit(item("1.1.0", true), f.install()));
  EXPECT_FALSE(host->quiet()->is_waiting());

  host->set_installs_automatically(false);
  EXPECT_FALSE(host->install_instead_of_at_quit(item("1.1.0"), f.install()));
  f.clock->advance(seconds(300));
  EXPECT_EQ(f.installs, 0);
}

TEST(Updates, SwitchingInstallsOffDropsTheWaitingInstall) {
  UpdatesFixture f;
  auto host = f.started();
  ASSERT_TRUE(host->install_instead_of_at_quit(item("1.1.0"), f.install()));
  models::settle();
  f.clock->advance(seconds(30));
  host->set_installs_automatically(false);
  EXPECT_EQ(f.updater->writes, std::vector<bool>{false});
  EXPECT_FALSE(host->quiet()->is_waiting());
  f.clock->advance(seconds(300));
  EXPECT_EQ(f.installs, 0);
}

TEST(Updates, NotStartedAnswersNo) {
  UpdatesFixture f;
  auto host = f.host();
  EXPECT_FALSE(host->install_instead_of_at_quit(item("1.1.0"), [] {}));
}

// The idle rule over a real cast controller: each of an active television, the open menu, the visible
// settings window and the open first-run window makes a look busy and starts the count again.
TEST(Updates, InstallsOnlyAfterTwoLooksWithNothingOnScreen) {
  UpdatesFixture f;
  auto engine = std::make_shared<models::testing::FakeEngine>();
  models::Timing timing;
  timing.connect_timeout = std::chrono::hours(24);  // the cast stays active however long the test runs
  auto cast = std::make_unique<models::CastController>(engine, std::make_shared<models::MemoryStore>(),
                                                       timing, f.clock);
  bool settings_visible = false;
  bool onboarding_open = false;
  auto host = f.host();
  host->start(idle_test(
      cast.get(), [&] { return settings_visible; }, [&] { return onboarding_open; }));
  int installs = 0;
  ASSERT_TRUE(host->install_instead_of_at_quit(item("1.1.0"), [&] { ++installs; }));
  models::settle();

  const auto look = [&] { f.clock->advance(seconds(30)); };
  cast->set_menu_is_open(true);
  look();
  cast->set_menu_is_open(false);
  look();  // idle: one
  settings_visible = true;
  look();
  settings_visible = false;
  look();  // idle: one
  onboarding_open = true;
  look();
  onboarding_open = false;
  EXPECT_EQ(installs, 0);
  EXPECT_EQ(host->quiet()->idle_looks(), 0);

  const models::TV tv{"Living room", "10.0.0.2", "http://10.0.0.2/a.xml", ""};
  cast->cast_to(tv);
  models::settle();
  ASSERT_EQ(engine->starts.size(), 1u);
  engine->answer_start();
  models::settle();
  ASSERT_TRUE(cast->active_tv());
  look();
  look();
  EXPECT_EQ(installs, 0) << "a television is active";

  cast->stop();
  models::settle();
  ASSERT_FALSE(cast->active_tv());
  look();
  EXPECT_EQ(installs, 0);
  look();
  EXPECT_EQ(installs, 1);
  host.reset();
  cast.reset();
  models::settle();
  engine->answer_outstanding();  // stop searches again
  models::settle();
}

}  // namespace
}  // namespace kirova::app
