// The settings store over a real settings file: each key's reading rules hold after the store and the
// file are dropped and opened again, and the token lives in the vault, never in the settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>

#include <QByteArray>

#include "base/file.h"
#include "base/testing/peers.h"
#include "models/store.h"

namespace kirova::models {
namespace {

namespace fs = std::filesystem;

class DefaultsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("kirova-store-" + base::random_name(8));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path settings_path() const { return folder_ / "settings.json"; }
  fs::path token_path() const { return folder_ / "mcp-token"; }

  // A store over the file as a new run of the application opens it.
  std::unique_ptr<DefaultsStore> reopen() {
    return std::make_unique<DefaultsStore>(std::make_shared<SettingsFile>(settings_path()),
                                           std::make_shared<FileTokenVault>(token_path()));
  }
  // Writes one raw value into the file, as another program or an older version could have.
  void store_raw(const std::string& key, SettingValue value) {
    SettingsFile(settings_path()).set(key, value);
  }
  std::string file_text() { return base::read_file(settings_path()).value_or(""); }

  fs::path folder_;
};

TEST_F(DefaultsStoreTest, AnEmptyFileReadsAsEveryDefault) {
  auto store = reopen();
  EXPECT_FALSE(store->last_tv());
  EXPECT_EQ(store->session_hours(), 2.0);
  EXPECT_FALSE(store->face_id());
  EXPECT_TRUE(store->face_settings().empty());
  EXPECT_TRUE(store->hidden_lists().empty());
  EXPECT_FALSE(store->weather_place());
  EXPECT_TRUE(store->remote_hosts().empty());
  EXPECT_TRUE(store->hidden_agents().empty());
  EXPECT_FALSE(store->onboarded());
  EXPECT_TRUE(store->care_options().empty());
  EXPECT_FALSE(store->mcp_port());
  EXPECT_FALSE(store->mcp_token());
}

TEST_F(DefaultsStoreTest, EveryValueSurvivesARestart) {
  TV tv{"Living room", "10.0.0.2", "http://10.0.0.2/d.xml", ""};
  RemoteHost host{"build", true, "ana", 2222, std::nullopt};
  {
    auto store = reopen();
    store->set_last_tv(tv);
    store->set_session_hours(0.5);
    store->set_face_id("home");
    store->set_face_settings({{"home", FaceSettings{"morning", {{"accent", "#fff"}}}}});
    store->set_hidden_lists({{"calendar", {"a", "b"}}});
    store->set_weather_place(Place{"Oslo", 59.9, 10.7, "Europe/Oslo"});
    store->set_remote_hosts({host});
    store->set_hidden_agents({"codex"});
    store->set_onboarded(true);
    store->set_care_options({{"night_brightness", "40"}});
    store->set_mcp_port(8765);
    store->set_resume_cast(true);
    store->set_stream_port(49321);
    store->set_weather_pending("Berlin");
  }
  auto store = reopen();
  EXPECT_TRUE(store->resume_cast());
  EXPECT_EQ(store->stream_port(), 49321);
  EXPECT_EQ(store->weather_pending(), "Berlin");
  EXPECT_EQ(store->last_tv(), tv);
  EXPECT_EQ(store->session_hours(), 0.5);
  EXPECT_EQ(store->face_id(), "home");
  EXPECT_EQ(store->face_settings().at("home"), (FaceSettings{"morning", {{"accent", "#fff"}}}));
  EXPECT_EQ(store->hidden_lists().at("calendar"), (TextSet{"a", "b"}));
  EXPECT_EQ(store->weather_place(), (Place{"Oslo", 59.9, 10.7, "Europe/Oslo"}));
  EXPECT_EQ(store->remote_hosts(), RemoteHosts{host});
  EXPECT_EQ(store->hidden_agents(), TextSet{"codex"});
  EXPECT_TRUE(store->onboarded());
  EXPECT_EQ(store->care_options().at("night_brightness"), "40");
  EXPECT_EQ(store->mcp_port(), 8765);
}

TEST_F(DefaultsStoreTest, SessionHoursClampedOnReadNotOnWrite) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<SettingValue, double> cases[] = {
      {-3.0, 0.0}, {800.0, 744.0}, {std::string("5"), 2.0}, {inf, 2.0}, {std::int64_t{6}, 6.0}, {true, 2.0},
  };
  for (const auto& [raw, expected] : cases) {
    store_raw("sessionHours", raw);
    EXPECT_EQ(reopen()->session_hours(), expected);
  }
  reopen()->set_session_hours(800);
  EXPECT_EQ(SettingsFile(settings_path()).get("sessionHours"), SettingValue(800.0)) << "written as given";
  EXPECT_EQ(reopen()->session_hours(), 744.0);
  // An in-place change starts from the clamped value and writes it back.
  reopen()->change_session_hours([](double&) {});
  EXPECT_EQ(SettingsFile(settings_path()).get("sessionHours"), SettingValue(744.0));
}

TEST_F(DefaultsStoreTest, KindsDecideHowKeysRead) {
  store_raw("mcpPort", std::int64_t{8765});
  EXPECT_EQ(reopen()->mcp_port(), 8765);
  store_raw("mcpPort", 8765.5);
  EXPECT_FALSE(reopen()->mcp_port());
  store_raw("mcpPort", std::string("8765"));
  EXPECT_FALSE(reopen()->mcp_port());

  store_raw("faceID", std::int64_t{42});
  EXPECT_EQ(reopen()->face_id(), "42");
  store_raw("faceID", 1.5);
  EXPECT_EQ(reopen()->face_id(), "1.5");

  // JSON documents are read only from data: the same JSON as text is not a value.
  store_raw("faceSettings", std::string(R"({"home":{"options":{}}})"));
  EXPECT_TRUE(reopen()->face_settings().empty());
  store_raw("faceSettings", SettingData{R"({"home":{"options":{}}})"});
  EXPECT_EQ(reopen()->face_settings().size(), 1u);

  store_raw("lastTV", SettingData{R"({"name":"TV","descriptionURL":"u"})"});
  EXPECT_FALSE(reopen()->last_tv());

  store_raw("onboarded", std::string("YES"));
  EXPECT_TRUE(reopen()->onboarded());
  store_raw("onboarded", std::int64_t{0});
  EXPECT_FALSE(reopen()->onboarded());
}

// A person opening the file reads the documents as JSON; a file an earlier version wrote with them as
// base64 reads as before, and data that isn't such a document keeps every byte.
TEST_F(DefaultsStoreTest, DocumentsAreWrittenAsReadableJson) {
  reopen()->set_weather_place(Place{"Oslo", 59.9, 10.7, "Europe/Oslo"});
  const auto text = file_text();
  EXPECT_NE(text.find(R"("json": {)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("name": "Oslo")"), std::string::npos) << text;
  EXPECT_EQ(text.find(R"("data")"), std::string::npos) << text;

  base::write_file_atomic(
      settings_path(),
      R"({"weatherPlace": {"data": ")" +
          QByteArray(R"({"latitude":59.9,"longitude":10.7,"name":"Oslo"})").toBase64().toStdString() +
          R"("}})");
  EXPECT_EQ(reopen()->weather_place(), (Place{"Oslo", 59.9, 10.7, std::nullopt}));

  for (const std::string& bytes :
       {std::string(" {\"a\":1}"), std::string("\xff\x00raw", 5), std::string("{\"b\":2.50}")}) {
    store_raw("blob", SettingData{bytes});
    EXPECT_EQ(SettingsFile(settings_path()).get("blob"), SettingValue(SettingData{bytes}));
  }
}

TEST_F(DefaultsStoreTest, AbsentRemovesTheKeyAndUnencodableValuesToo) {
  auto store = reopen();
  store->set_last_tv(TV{"TV", "h", "u", ""});
  store->set_weather_place(Place{"Oslo", 1, 2, std::nullopt});
  store->set_last_tv(std::nullopt);
  store->set_weather_place(Place{"Nowhere", std::numeric_limits<double>::quiet_NaN(), 0, std::nullopt});
  SettingsFile file(settings_path());
  EXPECT_FALSE(file.get("lastTV"));
  EXPECT_FALSE(file.get("weatherPlace"));
}

TEST_F(DefaultsStoreTest, AnInPlaceChangeReplacesUndecodableData) {
  store_raw("hiddenAgents", SettingData{"not json"});
  reopen()->change_hidden_agents([](TextSet& agents) { agents.insert("codex"); });
  EXPECT_EQ(reopen()->hidden_agents(), TextSet{"codex"});
}

TEST_F(DefaultsStoreTest, ADamagedFileStartsEmpty) {
  ASSERT_TRUE(base::write_file_atomic(settings_path(), "{not json"));
  EXPECT_EQ(reopen()->session_hours(), 2.0);
}

// A kill during a save leaves a temporary beside the file; the next run's store removes it and keeps the
// file.
TEST_F(DefaultsStoreTest, OpeningRemovesTemporariesAKillLeft) {
  store_raw("sessionHours", 5.0);
  const fs::path left = folder_ / ".settings.json.tmp-k1ll3d";
  ASSERT_TRUE(base::write_file_atomic(left, "{\"sessionHours\": 9}"));
  fs::last_write_time(left, fs::last_write_time(left) - std::chrono::minutes(1));
  EXPECT_EQ(reopen()->session_hours(), 5.0);
  EXPECT_FALSE(fs::exists(left));
}

TEST_F(DefaultsStoreTest, TokenMovesFromTheOldKeyIntoTheVaultOnFirstRead) {
  store_raw("mcpToken", std::string("old-token-0123456789"));
  EXPECT_EQ(reopen()->mcp_token(), "old-token-0123456789");
  EXPECT_FALSE(SettingsFile(settings_path()).get("mcpToken"));
  EXPECT_EQ(reopen()->mcp_token(), "old-token-0123456789");
  struct stat info {};
  ASSERT_EQ(::stat(token_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DefaultsStoreTest, TokenNeverReachesTheSettingsFile) {
  reopen()->set_face_id("agents");  // so that the settings file exists
  reopen()->set_mcp_token("secret-token-0123456789");
  EXPECT_EQ(file_text().find("secret-token"), std::string::npos);
  EXPECT_EQ(reopen()->mcp_token(), "secret-token-0123456789");
  reopen()->set_mcp_token(std::nullopt);
  EXPECT_FALSE(reopen()->mcp_token());
  EXPECT_FALSE(fs::exists(token_path()));
}

TEST(MemoryStore, KeepsWhatIsWrittenUnchecked) {
  MemoryStore store(std::nullopt, 1000);
  EXPECT_EQ(store.session_hours(), 1000);
  store.change_hidden_agents([](TextSet& agents) { agents.insert("x"); });
  EXPECT_EQ(store.hidden_agents(), TextSet{"x"});
}

// Runs the Secret Service checks inside a private D-Bus session with its own unlocked keyring, so the
// user's own keyring is never touched. Without `unlocked`, the keyring has no collection yet and no
// display to prompt on, so it refuses every item it is asked to keep. Exit status 77 means the keyring
// could not start.
int run_in_private_keyring(const fs::path& home, const char* test, bool unlocked) {
  const std::string start = unlocked
                                ? "printf kirova-test | gnome-keyring-daemon --unlock --components=secrets "
                                : "gnome-keyring-daemon --start --components=secrets ";
  const std::string script =
      "export HOME=\"$1\" XDG_DATA_HOME=\"$1/data\" XDG_RUNTIME_DIR=\"$1/run\" "
      "XDG_CONFIG_HOME=\"$1/config\"; "
      "mkdir -p \"$1/run\" && chmod 700 \"$1/run\" || exit 77; " +
      start + ">/dev/null 2>&1 || exit 77; KIROVA_TEST_KEYRING=1 exec \"$0\" --gtest_filter=\"$2\"";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  pid_t child = ::fork();
  if (child == 0) {
    if (!unlocked) ::unsetenv("DISPLAY");
    ::execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", script.c_str(), self.c_str(),
             home.c_str(), test, static_cast<char*>(nullptr));
    ::_exit(77);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The test named, run again inside a private keyring in a home of its own; its exit status.
int status_in_private_keyring(const char* test, bool unlocked) {
  const auto home = fs::temp_directory_path() / ("kirova-keyring-" + base::random_name(8));
  fs::create_directories(home);
  const int status = run_in_private_keyring(home, test, unlocked);
  fs::remove_all(home);
  return status;
}

#define KIROVA_RUN_IN_KEYRING(test, unlocked)                                                          \
  if (!std::getenv("KIROVA_TEST_KEYRING")) {                                                           \
    const int status = status_in_private_keyring(test, unlocked);                                      \
    if (status == 77) KIROVA_PEER_MISSING() << "no D-Bus session with gnome-keyring could start here"; \
    EXPECT_EQ(status, 0) << "the checks inside the private keyring failed (their output is above)";    \
    return;                                                                                            \
  }
#define KIROVA_RUN_IN_PRIVATE_KEYRING(test) KIROVA_RUN_IN_KEYRING(test, true)

TEST(SecretService, KeepsTheTokenInTheKeyring) {
  KIROVA_RUN_IN_PRIVATE_KEYRING("SecretService.KeepsTheTokenInTheKeyring");

  const std::string service = "org.kirova.test";
  SecretServiceVault secrets(service);
  const auto folder = fs::path(std::getenv("HOME")) / "app";
  const auto fallback = folder / "mcp-token";
  auto open = [&] {
    return DefaultsStore(std::make_shared<SettingsFile>(folder / "settings.json"),
                         std::make_shared<SystemTokenVault>(service, fallback));
  };

  // A run without a Secret Service kept the token in the file: it is found, and moves into the keyring.
  ASSERT_TRUE(FileTokenVault(fallback).write("file-left-token-0123456789"));
  EXPECT_EQ(open().mcp_token(), "file-left-token-0123456789");
  EXPECT_EQ(secrets.read().value(), "file-left-token-0123456789");
  EXPECT_FALSE(fs::exists(fallback)) << "the moved token leaves no copy in the file";
  EXPECT_EQ(open().mcp_token(), "file-left-token-0123456789");

  ASSERT_TRUE(secrets.write("keyring-token-0123456789")) << secrets.write("x").error().to_string();
  EXPECT_EQ(secrets.read().value(), "keyring-token-0123456789");
  open().set_face_id("agents");
  open().set_mcp_token("store-token-0123456789");
  EXPECT_EQ(open().mcp_token(), "store-token-0123456789");
  EXPECT_EQ(secrets.read().value(), "store-token-0123456789");
  EXPECT_FALSE(fs::exists(fallback)) << "with a Secret Service the token has no file";
  EXPECT_EQ(base::read_file(folder / "settings.json").value().find("store-token"), std::string::npos);
  open().set_mcp_token(std::nullopt);
  EXPECT_FALSE(open().mcp_token());
  EXPECT_FALSE(secrets.read().value());
}

// A run with the keyring keeps the token there; a later run whose Secret Service can't be reached (no
// session bus) reads no token and keeps none, leaving the file alone, so the run with the keyring after
// it finds the token AI apps were given.
TEST(SecretService, AnUnreachableSecretServiceKeepsItsToken) {
  KIROVA_RUN_IN_PRIVATE_KEYRING("SecretService.AnUnreachableSecretServiceKeepsItsToken");
  const std::string service = "org.kirova.test";
  const auto folder = fs::path(std::getenv("HOME")) / "app";
  const auto fallback = folder / "mcp-token";
  auto open = [&] {
    auto settings = std::make_shared<SettingsFile>(folder / "settings.json");
    return DefaultsStore(settings, std::make_shared<SystemTokenVault>(service, fallback, settings));
  };
  if (std::string_view(std::getenv("KIROVA_TEST_KEYRING")) == "away") {
    auto away = open();
    EXPECT_FALSE(away.mcp_token());
    away.set_mcp_token("run-only-token-0123456789abcdef012");
    EXPECT_FALSE(away.mcp_token());
    EXPECT_EQ(base::read_file(fallback).value_or(""), "stale-file-token-0123456789abcdef");
    EXPECT_EQ(base::read_file(folder / "settings.json").value().find("run-only"), std::string::npos);
    return;
  }
  open().set_mcp_token("keyring-token-0123456789abcdef0123");
  ASSERT_EQ(SecretServiceVault(service).read().value(), "keyring-token-0123456789abcdef0123");
  // A file an even earlier run left behind is no substitute either.
  ASSERT_TRUE(FileTokenVault(fallback).write("stale-file-token-0123456789abcdef"));

  // A process of its own, as this one's bus connection is open: no session bus at the address.
  pid_t child = ::fork();
  if (child == 0) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder / "no-bus").string()).c_str(), 1);
    ::setenv("KIROVA_TEST_KEYRING", "away", 1);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    ::execl(self.c_str(), self.c_str(),
            "--gtest_filter=SecretService.AnUnreachableSecretServiceKeepsItsToken",
            static_cast<char*>(nullptr));
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run without the Secret Service";
  EXPECT_EQ(open().mcp_token(), "keyring-token-0123456789abcdef0123");
  EXPECT_EQ(SecretServiceVault(service).read().value(), "keyring-token-0123456789abcdef0123");
}

// Neither a Secret Service nor a writable file: the vault refuses, and the token kept under the old
// settings key must survive both the move on reading and a later write.
// A keyring that answers and refuses (a dismissed prompt, here one that can't be shown) isn't asked again
// at later starts: the token lives in the owner-only file from then on, and the vault says where.
TEST(SecretService, ARefusedTokenLivesInTheFileFromThenOn) {
  KIROVA_RUN_IN_KEYRING("SecretService.ARefusedTokenLivesInTheFileFromThenOn", false);
  const auto folder = fs::path(std::getenv("HOME")) / "app";
  const auto fallback = folder / "mcp-token";
  const auto settings = std::make_shared<SettingsFile>(folder / "settings.json");
  const auto probe = SecretServiceVault("org.kirova.test").write("probe-token-0123456789");
  ASSERT_FALSE(probe) << "this keyring was meant to refuse";
  EXPECT_FALSE(probe.error().unreachable)
      << "it refuses rather than being away: " << probe.error().to_string();

  SystemTokenVault first("org.kirova.test", fallback, settings);
  EXPECT_FALSE(first.kept_in_file());
  EXPECT_TRUE(first.write("refused-token-0123456789abcdef"));
  EXPECT_EQ(base::read_file(fallback).value_or(""), "refused-token-0123456789abcdef");
  EXPECT_EQ(first.kept_in_file(), fallback);

  SystemTokenVault later("org.kirova.test", fallback,
                         std::make_shared<SettingsFile>(folder / "settings.json"));
  EXPECT_EQ(later.kept_in_file(), fallback);
  EXPECT_EQ(later.read(), "refused-token-0123456789abcdef");
  EXPECT_TRUE(later.write("next-token-0123456789abcdef0123"));
  EXPECT_EQ(base::read_file(fallback).value_or(""), "next-token-0123456789abcdef0123");
}

TEST(SecretService, ARefusingVaultLeavesTheOldKeyInPlace) {
  if (std::getenv("KIROVA_TEST_KEYRING")) GTEST_SKIP() << "checked outside the private keyring";
  const auto folder = fs::temp_directory_path() / ("kirova-refuse-" + base::random_name(8));
  fs::create_directories(folder);
  ASSERT_TRUE(base::write_file_atomic(folder / "not-a-folder", "x", 0600));
  pid_t child = ::fork();
  if (child == 0) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder / "no-bus").string()).c_str(), 1);
    ::unsetenv("DISPLAY");
    const auto settings = folder / "settings.json";
    SettingsFile(settings).set("mcpToken", std::string("old-token-0123456789"));
    auto open = [&] {
      return DefaultsStore(
          std::make_shared<SettingsFile>(settings),
          std::make_shared<SystemTokenVault>("org.kirova.test", folder / "not-a-folder" / "t"));
    };
    bool ok = open().mcp_token() == "old-token-0123456789";
    ok = ok && open().mcp_token() == "old-token-0123456789";
    open().set_mcp_token("new-token-0123456789");
    ok = ok && SettingsFile(settings).get("mcpToken").has_value();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  fs::remove_all(folder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SecretService, WithoutABusTheTokenGoesToTheOwnerOnlyFile) {
  if (std::getenv("KIROVA_TEST_KEYRING")) GTEST_SKIP() << "checked outside the private keyring";
  // A child process with no session bus at all, so this process's own D-Bus state stays untouched.
  const auto folder = fs::temp_directory_path() / ("kirova-nobus-" + base::random_name(8));
  fs::create_directories(folder);
  pid_t child = ::fork();
  if (child == 0) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder / "no-bus").string()).c_str(), 1);
    ::unsetenv("DISPLAY");
    SystemTokenVault vault("org.kirova.test", folder / "mcp-token");
    vault.write("file-token-0123456789");
    bool ok = vault.read() == "file-token-0123456789";
    struct stat info {};
    ok = ok && ::stat((folder / "mcp-token").c_str(), &info) == 0 && (info.st_mode & 0777) == 0600;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  fs::remove_all(folder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace kirova::models
