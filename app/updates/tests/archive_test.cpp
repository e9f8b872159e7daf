// The member check before unpacking: names that climb out, absolute names, links that point out, members
// below a link, hard links, devices, repeats and names smuggled in long-name or pax headers are refused;
// an archive made by the system's tar passes and unpacks in place.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "test_feed.h"
#include "updates/archive.h"

namespace kirova::app {
namespace {

using testing::TarEntry;
namespace fs = std::filesystem;

struct ArchiveFixture {
  QTemporaryDir dir;
  fs::path root{dir.path().toStdString()};

  int made = 0;
  fs::path archive(const QByteArray& bytes) {
    const auto path = root / ("archive-" + std::to_string(++made) + ".tar.gz");
    testing::write_text(path, bytes.toStdString());
    return path;
  }
};

TEST(Archive, RefusesMembersThatCouldLandOutside) {
  struct Case {
    const char* name;
    std::vector<TarEntry> entries;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"climbs out", {{"../evil", '0', "x"}}, "member \"../evil\" has an unsafe name"},
      {"climbs out midway", {{"bin/../../evil", '0', "x"}}, "member \"bin/../../evil\" has an unsafe name"},
      {"absolute", {{"/etc/evil", '0', "x"}}, "member \"/etc/evil\" has an unsafe name"},
      {"link to an absolute path",
       {{"lib", '2', "", "/etc"}},
       "link \"lib\" points outside the folder (/etc)"},
      {"link climbing out",
       {{"bin/up", '2', "", "../../x"}},
       "link \"bin/up\" points outside the folder (../../x)"},
      {"member below a link",
       {{"lib", '2', "", "bin"}, {"lib/x", '0', "x"}},
       "member \"lib/x\" lies below a link"},
      {"hard link",
       {{"a", '0', "x"}, {"b", '1', "", "a"}},
       "member \"b\" is neither a file, a folder nor a symbolic link"},
      {"device", {{"dev", '3'}}, "member \"dev\" is neither a file, a folder nor a symbolic link"},
      {"fifo", {{"pipe", '6'}}, "member \"pipe\" is neither a file, a folder nor a symbolic link"},
      {"repeated name", {{"a", '0', "x"}, {"./a", '2', "", "b"}}, "member \"./a\" appears twice"},
      {"GNU long name",
       {{"././@LongLink", 'L', "../../evil"}, {"short", '0', "x"}},
       "member \"../../evil\" has an unsafe name"},
      {"pax path",
       {{"PaxHeaders/a", 'x', "19 path=../../evil\n"}, {"a", '0', "x"}},
       "member \"../../evil\" has an unsafe name"},
      {"pax link path",
       {{"PaxHeaders/l", 'x', "22 linkpath=/etc/evil\n"}, {"l", '2', "", "ok"}},
       "link \"l\" points outside the folder (/etc/evil)"},
      {"nothing in it", {}, "the archive is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveFixture f;
    const auto checked = check_archive(f.archive(testing::tar_gz(c.entries)));
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().to_string(), c.error);
  }
}

TEST(Archive, RefusesDamagedArchives) {
  ArchiveFixture f;
  auto good = testing::tar_gz({{"a", '0', std::string(2000, 'x')}});
  EXPECT_FALSE(check_archive(f.archive(good.left(good.size() / 2))));
  EXPECT_FALSE(check_archive(f.archive("not gzip at all")));
  EXPECT_FALSE(check_archive(f.root / "missing.tar.gz"));
}

TEST(Archive, PassesWhatTarMakesAndUnpacksIt) {
  ArchiveFixture f;
  const auto path =
      f.archive(testing::tar_folder({{"bin/lumetra", "#!/bin/sh\n"}, {"share/readme", "hello"}}));
  ASSERT_TRUE(check_archive(path)) << check_archive(path).error().to_string();

  // Folders, an inner link and "./" names are fine.
  EXPECT_TRUE(check_archive(f.archive(testing::tar_gz({{"./", '5'},
                                                       {"./lib/", '5'},
                                                       {"./lib/libx.so.1", '0', "elf"},
                                                       {"./lib/libx.so", '2', "", "libx.so.1"},
                                                       {"lib/up", '2', "", "../lib/libx.so"}}))));

  const auto target = f.root / "unpacked";
  fs::create_directory(target);
  ASSERT_TRUE(unpack_archive(path, target));
  EXPECT_EQ(testing::read_text(target / "bin/lumetra"), "#!/bin/sh\n");
  EXPECT_EQ(testing::read_text(target / "share/readme"), "hello");
}

}  // namespace
}  // namespace kirova::app
