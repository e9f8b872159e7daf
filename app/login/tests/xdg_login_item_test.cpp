// The autostart entry in a folder of the test's own: written whole and valid by desktop-file-validate,
// the Exec line quoted for any path, hidden entries counted as off, and removal only of an enabled one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "app/login/xdg_login_item.h"
#include "base/file.h"
#include "base/testing/peers.h"

namespace kirova::app {
namespace {

using models::LoginItemStatus;
namespace fs = std::filesystem;

// Each test drives an XdgLoginItem against a fresh temporary folder, so no real autostart entry is
// touched. The fixture makes the folder and fixes the entry's path two levels below it without
// creating those levels, which leaves making them to the code under test. Tests either turn the
// item on and inspect the file it wrote, or plant a file first and ask for its status. Where the
// desktop-file-validate tool is installed, its verdict backs up the exact text comparisons. The
// last two tests need no fixture: they check the entry's default path and the running program's
// path.
class XdgLoginItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kirova-login-XXXXXX").string();
    // mkdtemp replaces the six X characters inside the string itself, so the folder is taken from
    // pattern only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    entry = folder / "config" / "autostart" / "lumetra.desktop";
  }
  void TearDown() override { fs::remove_all(folder); }

  // Plants an entry as if something else had written it, making the parent folders first because
  // an ofstream does not create them.
  void write(const std::string& text) {
    fs::create_directories(entry.parent_path());
    std::ofstream(entry) << text;
  }
  std::string read() { return base::read_file(entry).value_or("<none>"); }

  fs::path folder;
  fs::path entry;
};

// The validator's verdict on the entry, or none when the tool is missing.
std::optional<int> validate(const fs::path& entry) {
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string command = "desktop-file-validate '" + entry.string() + "' 1>&2";
  // This is the raw status from system(), not an exit code; it is 0 only when the validator ran
  // and exited with 0, which is what callers compare with.
  return std::system(command.c_str());
}

TEST_F(XdgLoginItemTest, TurningOnWritesAValidEntryNamingTheProgram) {
  XdgLoginItem item(entry, "/usr/bin/lumetra");
  EXPECT_EQ(item.status(), LoginItemStatus::disabled);
  ASSERT_TRUE(item.set(true).has_value());
  EXPECT_EQ(item.status(), LoginItemStatus::enabled);
  const auto text = read();
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
  EXPECT_NE(text.find("\nExec=\"/usr/bin/lumetra\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
  struct stat info {};
  ASSERT_EQ(::stat(entry.c_str(), &info), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also holds.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  auto verdict = validate(entry);
  if (!verdict)
    KIROVA_PEER_MISSING() << "desktop-file-validate is not installed (Debian: desktop-file-utils)";
  EXPECT_EQ(*verdict, 0) << text;
}

TEST_F(XdgLoginItemTest, ExecQuotesEveryPath) {
  // Each pair is a path and the exact Exec value expected in the file, with both levels of
  // escaping applied. The raw strings show the file's bytes: a "$" comes out behind two
  // backslashes, and one backslash becomes four.
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/Lumetra/bin/lumetra", R"("/opt/Lumetra/bin/lumetra")"},
      {"/home/a b/lumetra", R"("/home/a b/lumetra")"},
      {"/tmp/$HOME/`x`/\"q\"", R"("/tmp/\\$HOME/\\`x\\`/\\"q\\"")"},
      {"/tmp/back\\slash", R"("/tmp/back\\\\slash")"},
      {"/tmp/100%/%f", R"("/tmp/100%%/%%f")"},
      {"/tmp/it's;&|<>*?#()~", R"("/tmp/it's;&|<>*?#()~")"},
  };
  for (auto [path, exec] : cases) {
    EXPECT_EQ(exec_line(path).value_or("<refused>"), exec) << path;
    // Every round writes to the same entry without turning it off first; set(true) does not look
    // at the old state, so it replaces the previous path's file.
    XdgLoginItem item(entry, path);
    ASSERT_TRUE(item.set(true).has_value()) << path;
    auto verdict = validate(entry);
    if (verdict) {
      EXPECT_EQ(*verdict, 0) << path;
    }
  }
}

TEST_F(XdgLoginItemTest, APathThatCannotBeWrittenIsRefused) {
  // The three paths cover both refusals in exec_line: a line feed and a tab are control
  // characters, and the bytes ff fe are not UTF-8.
  for (const char* path : {"/tmp/new\nline", "/tmp/tab\there", "/tmp/\xff\xfe"}) {
    XdgLoginItem item(entry, path);
    auto result = item.set(true);
    ASSERT_FALSE(result.has_value()) << path;
    EXPECT_TRUE(result.error().to_string().starts_with("writing " + entry.string() + ": the program's path"))
        << result.error().to_string();
    // The Exec value is built before anything is written, so a refusal leaves no entry behind.
    EXPECT_FALSE(fs::exists(entry));
  }
}

TEST_F(XdgLoginItemTest, AHiddenEntryIsOffAndTurningOnReplacesIt) {
  // Only the key "Hidden" with the value "true" in the "[Desktop Entry]" group turns an entry off.
  // Spaces around the "=" and a carriage return are tolerated, while "True", "X-Hidden" and a key
  // in a later group are not matches. An empty file has no such key and so counts as enabled.
  const std::pair<const char*, LoginItemStatus> cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n", LoginItemStatus::disabled},
      {"[Desktop Entry]\nHidden = true\r\n", LoginItemStatus::disabled},
      {"[Desktop Entry]\nHidden=false\n", LoginItemStatus::enabled},
      {"[Desktop Entry]\nHidden=True\n", LoginItemStatus::enabled},
      {"[Desktop Entry]\nX-Hidden=true\n", LoginItemStatus::enabled},
      {"[Desktop Entry]\nExec=x\n[Desktop Action y]\nHidden=true\n", LoginItemStatus::enabled},
      {"", LoginItemStatus::enabled},
  };
  XdgLoginItem item(entry, "/usr/bin/lumetra");
  for (auto [text, status] : cases) {
    write(text);
    EXPECT_EQ(item.status(), status) << text;
  }
  // The planted text has Exec=x, so the comparison below would notice both a removal and a
  // rewrite.
  write(cases[0].first);
  ASSERT_TRUE(item.set(false).has_value());
  EXPECT_EQ(read(), cases[0].first) << "an entry that is off is left alone";
  ASSERT_TRUE(item.set(true).has_value());
  EXPECT_EQ(item.status(), LoginItemStatus::enabled);
  EXPECT_EQ(read().find("Hidden"), std::string::npos);
}

TEST_F(XdgLoginItemTest, TurningOffRemovesOnlyAnEnabledEntry) {
  XdgLoginItem item(entry, "/usr/bin/lumetra");
  ASSERT_TRUE(item.set(false).has_value()) << "nothing to remove is no failure";
  ASSERT_TRUE(item.set(true).has_value());
  ASSERT_TRUE(item.set(false).has_value());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(item.status(), LoginItemStatus::disabled);
}

TEST_F(XdgLoginItemTest, AFolderThatCannotBeMadeIsReported) {
  // With a plain file named "config" in the way, "config/autostart" cannot be created, so
  // set(true) fails at the folder step, before the write.
  std::ofstream(folder / "config") << "a file where the folder should be";
  XdgLoginItem item(entry, "/usr/bin/lumetra");
  auto result = item.set(true);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().to_string().starts_with("making " + entry.parent_path().string() + ": "))
      << result.error().to_string();
  EXPECT_EQ(item.status(), LoginItemStatus::disabled);
}

TEST(AutostartEntryPath, FollowsXdgConfigHomeElseHome) {
  const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because the setenv calls below may invalidate the pointer getenv returned.
  const std::string xdg = saved_xdg ? saved_xdg : "";
  ::setenv("XDG_CONFIG_HOME", "/x/config", 1);
  EXPECT_EQ(autostart_entry_path(), fs::path("/x/config/autostart/lumetra.desktop"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  // The fallback cases need HOME to be set in the test's environment, since a path cannot be built
  // from a null pointer.
  const fs::path home = std::getenv("HOME");
  EXPECT_EQ(autostart_entry_path(), home / ".config/autostart/lumetra.desktop");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(autostart_entry_path(), home / ".config/autostart/lumetra.desktop");
  // The variable is already unset here, so it needs putting back only if it existed before.
  if (saved_xdg) ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
}

TEST(RunningProgram, IsThisTestsOwnFile) {
  auto program = running_program();
  ASSERT_TRUE(program.has_value());
  // The expected name is the test binary's own, so renaming that build target means changing it
  // here too.
  EXPECT_EQ(program->filename(), "kirova_app_login_tests");
}

}  // namespace
}  // namespace kirova::app
