// The updater against a feed served on 127.0.0.1 with archives signed by a key made here: a newer version
// is downloaded, verified and installed at quit; tampered, wrongly signed, unsigned, truncated and older
// offers are refused with their log lines and nothing is installed; with the host, the quiet install waits
// for idle looks on the virtual clock and a critical update waits for quit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <filesystem>

#include "test_feed.h"
#include "updates/installation.h"
#include "updates/signed_updater.h"
#include "updates/updates.h"

namespace kirova::app {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::seconds;
using testing::FeedItem;

class LeaveForQuit final : public UpdaterDelegate {
 public:
  std::vector<std::string> offered;
  bool install_instead_of_at_quit(const UpdateItem& item, std::function<void()>) override {
    offered.push_back(item.version);
    return false;
  }
  bool supports_gentle_reminders() const override { return true; }
  bool shows_scheduled_update(const UpdateItem&, bool) const override { return true; }
};

struct SignedUpdaterFixture {
  QTemporaryDir dir;
  fs::path root = fs::path(dir.path().toStdString()) / "Lumetra";
  fs::path downloads = fs::path(dir.path().toStdString()) / "downloads";
  testing::TestServer server;
  testing::TestKey key = testing::TestKey::generate();
  std::shared_ptr<models::VirtualClock> clock = std::make_shared<models::VirtualClock>();
  std::shared_ptr<models::SettingsFile> settings =
      std::make_shared<models::SettingsFile>(fs::path(dir.path().toStdString()) / "settings.json");

  SignedUpdaterFixture() {
    testing::write_text(root / "versions/1.0.0/bin/lumetra", "1.0.0");
    fs::create_directory_symlink("versions/1.0.0", root / "current");
  }
  // The updaters of a test are gone by now: let their cancelled schedules end.
  ~SignedUpdaterFixture() { models::settle(); }

  SignedUpdaterConfig config(std::string running = "1.0.0") {
    SignedUpdaterConfig config;
    config.name = "Lumetra";
    config.feed = server.url("/appcast.xml");
    config.public_key = key.public_key;
    config.running_version = std::move(running);
    config.install_root = root;
    config.downloads = downloads;
    config.settings = settings;
    config.clock = clock;
    config.first_check_after = hours(1);
    return config;
  }

  // Serves `archive` for `version` and a feed offering it (with the older 0.9.0 beside it).
  void offer(const std::string& version, const QByteArray& archive, std::string signature,
             std::int64_t length = -1, bool critical = false) {
    const auto path = QStringLiteral("/Lumetra-%1.tar.gz").arg(QString::fromStdString(version));
    server.serve(path, archive);
    server.serve("/appcast.xml",
                 testing::appcast({{"0.9.0", "/old.tar.gz", 10, key.sign("old")},
                                   {version, server.url(path).toString().toStdString(),
                                    length >= 0 ? length : archive.size(), std::move(signature), critical}}));
  }

  QByteArray build(const std::string& version) { return testing::tar_folder({{"bin/lumetra", version}}); }

  std::optional<std::string> current() const {
    std::error_code error;
    auto target = fs::read_symlink(root / "current", error);
    if (error) return std::nullopt;
    return target.string();
  }
  std::vector<std::string> entries(const fs::path& folder) const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Runs one check to its end and returns what it logged.
std::string check(SignedUpdater& updater, bool asked = true) {
  ::testing::internal::CaptureStderr();
  QCoro::waitFor(updater.check(asked));
  return ::testing::internal::GetCapturedStderr();
}

TEST(Installation, FindsTheRootAboveAVersionFolder) {
  struct Case {
    const char* program_folder;
    std::optional<fs::path> root;
  };
  const Case cases[] = {
      {"/opt/Lumetra/versions/1.2.0/bin", fs::path("/opt/Lumetra")},
      {"/opt/Lumetra/versions/1.2.0", fs::path("/opt/Lumetra")},
      {"/home/me/.local/Lumetra/versions/2/lib/exec", fs::path("/home/me/.local/Lumetra")},
      {"/home/me/src/lumetra/build/app", std::nullopt},
      {"/opt/versions/latest/bin", std::nullopt},
      {"/usr/bin", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Installation::root_of(c.program_folder), c.root) << c.program_folder;
}

// What outlives an update (the autostart entry) names the program through `current`.
TEST(Installation, NamesAnInstalledProgramThroughCurrent) {
  struct Case {
    const char* program;
    std::optional<fs::path> through_current;
  };
  const Case cases[] = {
      {"/opt/Lumetra/versions/1.2.0/bin/lumetra", fs::path("/opt/Lumetra/current/bin/lumetra")},
      {"/home/me/.local/Lumetra/versions/2/lib/exec/x",
       fs::path("/home/me/.local/Lumetra/current/lib/exec/x")},
      {"/home/me/src/lumetra/build/app/shell/lumetra", std::nullopt},
      {"/opt/versions/latest/bin/lumetra", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Installation::through_current(c.program), c.through_current) << c.program;
}

TEST(SignedUpdater, InstallsASignedNewerVersionAtQuit) {
  SignedUpdaterFixture f;
  const auto archive = f.build("1.1.0");
  f.offer("1.1.0", archive, f.key.sign(archive));
  SignedUpdater updater(f.config());
  LeaveForQuit delegate;
  updater.start(&delegate);

  const auto log = check(updater);
  EXPECT_NE(log.find("[updates] downloaded and verified 1.1.0"), std::string::npos) << log;
  EXPECT_EQ(delegate.offered, std::vector<std::string>{"1.1.0"});
  EXPECT_EQ(updater.pending_version(), "1.1.0");
  EXPECT_EQ(updater.status(), "Lumetra 1.1.0 will be installed when you quit.");
  EXPECT_EQ(f.current(), "versions/1.0.0") << "nothing is installed before quit";

  // The download waits in a file only this user can read.
  const auto waiting = f.entries(f.downloads);
  ASSERT_EQ(waiting.size(), 1u);
  struct stat info {};
  ASSERT_EQ(::stat((f.downloads / waiting[0]).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(f.downloads.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A second check finds the same version ready and downloads nothing again.
  check(updater);
  EXPECT_EQ(f.server.requests("/Lumetra-1.1.0.tar.gz"), 1);

  ::testing::internal::CaptureStderr();
  updater.install_pending();  // what runs as the application quits
  const auto installed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(installed.find("[updates] installed 1.1.0; it starts next time"), std::string::npos) << installed;
  EXPECT_EQ(f.current(), "versions/1.1.0");
  EXPECT_EQ(testing::read_text(f.root / "current/bin/lumetra"), "1.1.0");
  EXPECT_EQ(testing::read_text(f.root / "versions/1.0.0/bin/lumetra"), "1.0.0")
      << "the running version stays";
  EXPECT_TRUE(f.entries(f.downloads).empty());
  EXPECT_EQ(f.entries(f.root), (std::vector<std::string>{"current", "versions"}));
  EXPECT_EQ(updater.status(), "Lumetra 1.1.0 is installed and starts next time.");

  // The old version goes once the new one has started; a start of the old one would have kept it.
  SignedUpdater old_again(f.config("1.0.0"));
  old_again.start(&delegate);
  EXPECT_EQ(f.entries(f.root / "versions"), (std::vector<std::string>{"1.0.0", "1.1.0"}));
  ::testing::internal::CaptureStderr();
  SignedUpdater next(f.config("1.1.0"));
  next.start(&delegate);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(f.entries(f.root / "versions"), std::vector<std::string>{"1.1.0"});
}

TEST(SignedUpdater, RefusesWhatIsNotAVerifiedNewerArchive) {
  struct Case {
    const char* name;
    std::function<void(SignedUpdaterFixture&)> serve;
    const char* log;
    const char* status;
  };
  const std::vector<Case> cases = {
      {"tampered archive",
       [](SignedUpdaterFixture& f) {
         auto archive = f.build("1.1.0");
         const auto signature = f.key.sign(archive);
         archive[archive.size() / 2] = static_cast<char>(archive[archive.size() / 2] ^ 0x20);
         f.offer("1.1.0", archive, signature);
       },
       "[updates] refused update 1.1.0: the signature does not match the archive",
       "The update to 1.1.0 was refused: the signature does not match the archive"},
      {"signed by another key",
       [](SignedUpdaterFixture& f) {
         const auto archive = f.build("1.1.0");
         f.offer("1.1.0", archive, testing::TestKey::generate().sign(archive));
       },
       "[updates] refused update 1.1.0: the signature does not match the archive", nullptr},
      {"no signature", [](SignedUpdaterFixture& f) { f.offer("1.1.0", f.build("1.1.0"), ""); },
       "[updates] refused update 1.1.0: the feed gives no valid signature", nullptr},
      {"a signature that is not one",
       [](SignedUpdaterFixture& f) { f.offer("1.1.0", f.build("1.1.0"), "c2lnbmF0dXJl"); },
       "[updates] refused update 1.1.0: the feed gives no valid signature", nullptr},
      {"truncated download",
       [](SignedUpdaterFixture& f) {
         const auto archive = f.build("1.1.0");
         f.offer("1.1.0", archive.left(archive.size() / 2), f.key.sign(archive), archive.size());
       },
       "[updates] refused update 1.1.0: the download is ", nullptr},
      {"longer than the feed says",
       [](SignedUpdaterFixture& f) {
         const auto archive = f.build("1.1.0");
         f.offer("1.1.0", archive + QByteArray(4096, 'x'), f.key.sign(archive), archive.size());
       },
       "[updates] refused update 1.1.0: download: the download is longer than ", nullptr},
      {"older version only",
       [](SignedUpdaterFixture& f) {
         f.server.serve("/appcast.xml", testing::appcast({{"0.9.0", "/old.tar.gz", 3, f.key.sign("old")}}));
       },
       "[updates] no newer version: the feed's newest is 0.9.0, this is 1.0.0",
       "Lumetra 1.0.0 is up to date."},
      {"the same version",
       [](SignedUpdaterFixture& f) {
         const auto archive = f.build("1.0.0");
         f.server.serve("/appcast.xml",
                        testing::appcast({{"1.0.0", "/same.tar.gz", archive.size(), f.key.sign(archive)}}));
       },
       "[updates] no newer version: the feed's newest is 1.0.0, this is 1.0.0", nullptr},
      {"no feed", [](SignedUpdaterFixture&) {},
       "[updates] check failed: ", "Lumetra could not check for updates: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignedUpdaterFixture f;
    c.serve(f);
    SignedUpdater updater(f.config());
    LeaveForQuit delegate;
    updater.start(&delegate);
    const auto log = check(updater);
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    if (c.status) {
      EXPECT_EQ(updater.status().toStdString().rfind(c.status, 0), 0u) << updater.status().toStdString();
    }
    EXPECT_TRUE(delegate.offered.empty());
    EXPECT_FALSE(updater.pending_version());
    updater.install_pending();
    EXPECT_EQ(f.current(), "versions/1.0.0");
    EXPECT_EQ(f.entries(f.root / "versions"), std::vector<std::string>{"1.0.0"});
    EXPECT_TRUE(f.entries(f.downloads).empty());
    EXPECT_EQ(f.server.requests("/old.tar.gz"), 0);
  }
}

TEST(SignedUpdater, ASignedArchiveThatClimbsOutIsNotInstalled) {
  SignedUpdaterFixture f;
  const auto archive = testing::tar_gz({{"bin/lumetra", '0', "1.1.0"}, {"../../escaped", '0', "x"}});
  f.offer("1.1.0", archive, f.key.sign(archive));
  SignedUpdater updater(f.config());
  LeaveForQuit delegate;
  updater.start(&delegate);
  check(updater);
  ASSERT_EQ(updater.pending_version(), "1.1.0");
  ::testing::internal::CaptureStderr();
  updater.install_pending();
  const auto log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(
      log.find("[updates] could not install 1.1.0: the archive is refused: member \"../../escaped\" has an "
               "unsafe name"),
      std::string::npos)
      << log;
  EXPECT_EQ(f.current(), "versions/1.0.0");
  EXPECT_EQ(f.entries(f.root / "versions"), std::vector<std::string>{"1.0.0"});
  EXPECT_FALSE(fs::exists(f.root.parent_path() / "escaped"));
}

// Run from a build folder: nothing it found could be installed, so it neither reads the feed nor downloads,
// on schedule or when asked, and says why once.
TEST(SignedUpdater, OutsideAnInstallationItDoesntCheck) {
  SignedUpdaterFixture f;
  const auto archive = f.build("1.1.0");
  f.offer("1.1.0", archive, f.key.sign(archive));
  auto config = f.config();
  config.install_root = std::nullopt;
  SignedUpdater updater(config);
  LeaveForQuit delegate;
  ::testing::internal::CaptureStderr();
  updater.start(&delegate);
  models::settle();
  f.clock->advance(hours(1));
  f.clock->advance(hours(24 * 3));
  updater.check_for_updates();
  QCoro::waitFor(updater.check(true));
  models::settle();
  const auto log = ::testing::internal::GetCapturedStderr();
  const std::string said =
      "[updates] this copy isn't a self-contained installation, so it doesn't check for updates\n";
  EXPECT_EQ(log, said);
  EXPECT_EQ(f.server.requests("/appcast.xml"), 0);
  EXPECT_EQ(f.server.requests("/Lumetra-1.1.0.tar.gz"), 0);
  EXPECT_FALSE(updater.pending_version());
  EXPECT_TRUE(delegate.offered.empty());
  EXPECT_EQ(updater.status(), "");
}

TEST(SignedUpdater, ChecksOnScheduleAndOnlyDownloadsWhenInstallingAutomatically) {
  SignedUpdaterFixture f;
  const auto archive = f.build("1.1.0");
  f.offer("1.1.0", archive, f.key.sign(archive));
  SignedUpdater updater(f.config());
  updater.set_automatically_installs(false);
  LeaveForQuit delegate;
  updater.start(&delegate);
  models::settle();

  ::testing::internal::CaptureStderr();
  f.clock->advance(hours(1));
  EXPECT_TRUE(testing::wait_until([&] { return !updater.status().isEmpty(); }));
  EXPECT_EQ(updater.status(), "Lumetra 1.1.0 is available.");
  EXPECT_EQ(f.server.requests("/appcast.xml"), 1);
  EXPECT_EQ(f.server.requests("/Lumetra-1.1.0.tar.gz"), 0) << "installs are manual";

  // A day later, with automatic installs, the scheduled check downloads it.
  updater.set_automatically_installs(true);
  EXPECT_TRUE(testing::wait_until([&] { return f.clock->sleepers() > 0; }));
  f.clock->advance(hours(24) - seconds(1));
  models::settle();
  EXPECT_EQ(f.server.requests("/appcast.xml"), 1);
  f.clock->advance(seconds(1));
  EXPECT_TRUE(testing::wait_until([&] { return updater.pending_version().has_value(); }));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(f.server.requests("/appcast.xml"), 2);
  EXPECT_EQ(delegate.offered, std::vector<std::string>{"1.1.0"});
}

TEST(SignedUpdater, TheHostInstallsQuietlyWhenIdleButLeavesACriticalUpdateForQuit) {
  for (const bool critical : {false, true}) {
    SCOPED_TRACE(critical ? "critical" : "not critical");
    SignedUpdaterFixture f;
    const auto archive = f.build("1.1.0");
    f.offer("1.1.0", archive, f.key.sign(archive), -1, critical);
    Updates host(
        BuildInfo{"Lumetra", "app.lumetra.Lumetra", "1.0.0",
                  f.server.url("/appcast.xml").toString().toStdString(), f.key.public_key},
        [&](const BuildInfo& info) {
          auto config = f.config(info.version);
          config.feed = QUrl(QString::fromStdString(info.feed_url));
          config.public_key = info.public_key;
          return std::make_unique<SignedUpdater>(config);
        },
        f.clock);
    bool idle = false;
    host.start([&] { return idle; });
    auto* updater = static_cast<SignedUpdater*>(host.controller());

    check(*updater);
    ASSERT_EQ(updater->pending_version(), "1.1.0");
    EXPECT_EQ(host.quiet()->is_waiting(), !critical);
    EXPECT_EQ(updater->status(), critical ? "Lumetra 1.1.0 will be installed when you quit."
                                          : "Lumetra 1.1.0 will be installed when Lumetra is idle.");

    ::testing::internal::CaptureStderr();
    f.clock->advance(seconds(60));  // two busy looks
    EXPECT_EQ(f.current(), "versions/1.0.0");
    idle = true;
    f.clock->advance(seconds(30));
    EXPECT_EQ(f.current(), "versions/1.0.0") << "one idle look is not enough";
    f.clock->advance(seconds(30));
    EXPECT_EQ(f.current(), critical ? "versions/1.0.0" : "versions/1.1.0");
    f.clock->advance(seconds(600));
    if (critical) {
      EXPECT_EQ(updater->pending_version(), "1.1.0");
      updater->install_pending();  // at quit
      EXPECT_EQ(f.current(), "versions/1.1.0");
    } else {
      EXPECT_FALSE(updater->pending_version());
    }
    ::testing::internal::GetCapturedStderr();
  }
}

}  // namespace
}  // namespace kirova::app
