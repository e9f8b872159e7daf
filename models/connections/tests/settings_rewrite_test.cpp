// Rewriting other programs' settings files: new files and their modes, edits that change nothing, other
// writers between our readings (a real second process), links, and readers that never see half a file.
#include "models/connections/settings_rewrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "peers.h"

namespace kirova::models::connections {
namespace {

using testing::read_text;
using testing::TempFolder;
using testing::write_text;
using Kind = SettingsFile::Failure::Kind;

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

SettingsFile::Edit put(std::string bytes) {
  return [bytes](const FileContent&) -> std::expected<FileContent, std::string> { return bytes; };
}

// Sets the process's umask for one test.
struct Umask {
  explicit Umask(mode_t mask) : old(::umask(mask)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

TEST(SettingsFileRewrite, CreatesANewFileAndItsFoldersWithoutABackup) {
  TempFolder home;
  Umask mask(0077);
  for (bool secret : {false, true}) {
    const auto path = home / (secret ? "s/deep/config.toml" : "p/deep/config.json");
    const SettingsFile file(path, "lumetra", secret);
    const auto written = file.update(put("new\n"));
    ASSERT_TRUE(written);
    EXPECT_TRUE(*written);
    EXPECT_EQ(read_text(path), "new\n");
    EXPECT_EQ(mode_of(path), secret ? 0600u : 0644u);
    EXPECT_FALSE(std::filesystem::exists(file.backup_url()));
  }
  EXPECT_EQ(SettingsFile(home / "config.toml", "lumetra", true).backup_url(),
            home / "config.toml.lumetra-backup");
}

TEST(SettingsFileRewrite, AnEditThatChangesNothingWritesNothing) {
  TempFolder home;
  const auto path = home / "settings.json";
  write_text(path, "same");
  const SettingsFile file(path, "lumetra", false);
  const auto unchanged = file.update(put("same"));
  ASSERT_TRUE(unchanged);
  EXPECT_FALSE(*unchanged);
  const auto nothing =
      file.update([](const FileContent&) -> std::expected<FileContent, std::string> { return {}; });
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
  EXPECT_FALSE(std::filesystem::exists(file.backup_url()));
}

TEST(SettingsFileRewrite, KeepsTheOldContentAsABackupAndTheModes) {
  struct Case {
    unsigned mode;
    bool secret;
    unsigned file_mode;
  };
  Umask mask(0077);
  for (const Case& c : {Case{0640, true, 0600}, Case{0640, false, 0640}, Case{0755, false, 0755}}) {
    TempFolder home;
    const auto path = home / "config.toml";
    write_text(path, "old");
    ::chmod(path.c_str(), c.mode);
    const SettingsFile file(path, "lumetra", c.secret);
    ASSERT_TRUE(file.update(put("new")));
    EXPECT_EQ(read_text(path), "new");
    EXPECT_EQ(mode_of(path), c.file_mode) << c.mode;
    EXPECT_EQ(read_text(file.backup_url()), "old");
    EXPECT_EQ(mode_of(file.backup_url()), c.mode);
  }
}

TEST(SettingsFileRewrite, AnotherWriterBetweenOurReadingsGivesOneRetryThenBusy) {
  TempFolder home;
  const auto path = home / "config.json";
  write_text(path, "first");
  const SettingsFile file(path, "lumetra", false);
  // The edit runs between the two readings; a second process rewrites the file there.
  std::vector<std::string> seen;
  int rewrites_left = 1;
  auto edit = [&](const FileContent& content) -> std::expected<FileContent, std::string> {
    seen.push_back(content.value_or("<none>"));
    if (rewrites_left-- > 0) {
      testing::run_peer(
          "sh", {"-c", "printf 'other %s' \"$1\" > \"$0\"", path.string(), std::to_string(seen.size())});
    }
    return *content + " edited";
  };
  const auto once = file.update(edit);
  ASSERT_TRUE(once);
  EXPECT_TRUE(*once);
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "other 1"}));
  EXPECT_EQ(read_text(path), "other 1 edited");
  EXPECT_EQ(read_text(file.backup_url()), "other 1");

  seen.clear();
  rewrites_left = 2;
  const auto busy = file.update(edit);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().kind, Kind::busy);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(read_text(path), "other 2");
}

TEST(SettingsFileRewrite, WritesThroughALinkAndReportsABrokenOne) {
  TempFolder home;
  std::filesystem::create_directories(home / "real");
  write_text(home / "real/config.json", "old");
  std::filesystem::create_symlink(home / "real/config.json", home / "link.json");
  const SettingsFile linked(home / "link.json", "lumetra", false);
  ASSERT_TRUE(linked.update(put("new")));
  EXPECT_TRUE(std::filesystem::is_symlink(home / "link.json"));
  EXPECT_EQ(read_text(home / "real/config.json"), "new");
  EXPECT_EQ(read_text(home / "link.json.lumetra-backup"), "old");

  std::filesystem::create_symlink(home / "missing/config.json", home / "broken.json");
  const SettingsFile broken(home / "broken.json", "lumetra", false);
  EXPECT_EQ(broken.read().error().kind, Kind::broken_link);
  EXPECT_EQ(broken.update(put("x")).error().kind, Kind::broken_link);
  EXPECT_EQ(broken.write("x", std::nullopt).error().kind, Kind::broken_link);
  EXPECT_FALSE(std::filesystem::exists(home / "missing"));
}

TEST(SettingsFileRewrite, FailuresOfReadingAndOfTheEditPassThrough) {
  TempFolder home;
  std::filesystem::create_directories(home / "config.json");
  const auto folder = SettingsFile(home / "config.json", "lumetra", false).read();
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, Kind::io);
  EXPECT_FALSE(folder.error().text.empty());

  write_text(home / "other.json", "old");
  int runs = 0;
  const auto refused = SettingsFile(home / "other.json", "lumetra", false)
                           .update([&](const FileContent&) -> std::expected<FileContent, std::string> {
                             ++runs;
                             return std::unexpected("not JSON");
                           });
  EXPECT_EQ(refused.error(), (SettingsFile::Failure{Kind::edit, "not JSON"}));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(read_text(home / "other.json"), "old");
}

TEST(SettingsFileRewrite, AFailedReplaceLeavesTheDestinationAndNoTemporary) {
  TempFolder home;
  // A folder with content at the destination: the final rename is refused.
  std::filesystem::create_directories(home / "config.json");
  write_text(home / "config.json/inside", "old");
  const auto failed = SettingsFile::replace_atomically(home / "config.json", "new", 0644);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (SettingsFile::Failure{Kind::io, "Is a directory"}));
  EXPECT_EQ(read_text(home / "config.json/inside"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), {}), 1);
}

// A reader in another process loops over the file while we replace it: every reading is one whole
// version, never a part.
TEST(SettingsFileRewrite, AReaderNeverSeesAPartialFile) {
  if (!testing::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
  TempFolder home;
  const auto path = home / "config.json";
  const std::string a(1 << 20, 'a');
  const std::string b(1 << 20, 'b');
  write_text(path, a);
  const std::string reader = R"(
import os, sys
path, ready, stop = sys.argv[1:4]
open(ready, 'w').close()
bad = reads = 0
while not os.path.exists(stop):
    with open(path, 'rb') as f:
        data = f.read()
    reads += 1
    if len(data) != 1 << 20 or data.count(data[:1]) != len(data):
        bad += 1
print('bad', bad, 'reads', reads)
)";
  testing::PeerRun result;
  {
    // However this block is left, the reader is told to stop and waited for.
    struct Reader {
      std::filesystem::path stop;
      std::thread thread;
      ~Reader() {
        write_text(stop, "");
        thread.join();
      }
    } peer{home / "stop", std::thread([&] {
             result = testing::run_peer("python3", {"-c", reader, path.string(), (home / "ready").string(),
                                                    (home / "stop").string()});
           })};
    for (int i = 0; i < 60000 && !std::filesystem::exists(home / "ready"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(SettingsFile::replace_atomically(path, i % 2 ? a : b, 0644));
    }
  }
  EXPECT_EQ(result.output.substr(0, 6), "bad 0 ") << result.output;
}

}  // namespace
}  // namespace kirova::models::connections
