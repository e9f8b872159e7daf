// The member check before unpacking: names that climb out, absolute names, links that point out, members
// below a link, hard links, devices, repeats and names smuggled in long-name or pax headers are refused;
// an archive made by the system's tar passes and unpacks in place.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "base/testing/paths.h"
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

// Headers that an extractor reads past the ustar fields (a pax size, GNU bytes where a POSIX prefix would
// be) no longer hide what they carry: the member a pax size hides is seen, and so is the link up.
TEST(Archive, ReadsPaxSizesAndGnuHeadersAsTheyAreUnpacked) {
  struct Case {
    const char* file;
    const char* error;
  };
  const Case cases[] = {
      {"regression-pax-size-hides-fifo.tar",
       "member \"pipe\" is neither a file, a folder nor a symbolic link"},
      {"regression-gnu-prefix-link-up.tar", "link \"up\" points outside the folder (..)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ArchiveFixture f;
    const auto tar = testing::read_text(fs::path(KIROVA_SOURCE_DIR) / "fuzz/corpus/update_archive" / c.file);
    ASSERT_FALSE(tar.empty());
    const auto path = f.archive(testing::gzip(QByteArray::fromStdString(tar)));
    const auto checked = check_archive(path);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().to_string(), c.error);
    // The unpacking reader refuses the same member on its own, before writing it.
    const auto target = f.root / "unpacked";
    fs::create_directory(target);
    const auto unpacked = unpack_archive(path, target);
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error().to_string(), c.error);
    for (const auto& entry : fs::recursive_directory_iterator(target)) {
      EXPECT_TRUE(entry.is_regular_file() || entry.is_directory()) << entry.path();
    }
  }
}

// A sparse member would be written without its last hole, shorter than the archive says: refused.
TEST(Archive, RefusesSparseFiles) {
  ArchiveFixture f;
  fs::create_directory(f.root / "folder");
  std::ofstream(f.root / "folder" / "holes").close();
  fs::resize_file(f.root / "folder" / "holes", 1 << 24);
  QProcess tar;
  tar.start("tar", {"--create", "--gzip", "--sparse", "--format=pax", "--file",
                    QString::fromStdString((f.root / "sparse.tar.gz").string()), "--directory",
                    QString::fromStdString((f.root / "folder").string()), "holes"});
  ASSERT_TRUE(tar.waitForFinished(60'000) && tar.exitCode() == 0);
  const auto checked = check_archive(f.root / "sparse.tar.gz");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().to_string(), "member \"holes\" is a sparse file");
}

// A few kilobytes whose damaged sparse records make the reader hand out gigabytes of zeros: the
// unpacking stops at what the archive itself holds.
TEST(Archive, ContentsNeverOutgrowTheArchive) {
  ArchiveFixture f;
  const auto tar = testing::read_text(
      fs::path(KIROVA_SOURCE_DIR) / "fuzz/corpus/update_archive/regression-sparse-map-unpacks-gigabytes.tar");
  ASSERT_FALSE(tar.empty());
  const auto path = f.archive(testing::gzip(QByteArray::fromStdString(tar)));
  const auto target = f.root / "unpacked";
  fs::create_directory(target);
  const auto unpacked = unpack_archive(path, target);
  ASSERT_FALSE(unpacked);
  EXPECT_EQ(unpacked.error().to_string(), "big: a member's contents are longer than the archive holds");
  EXPECT_LT(fs::file_size(target / "big"), 1u << 20);
}

// Unpacked members belong to the user, keep their run bits, lose set-id and sticky bits, and a folder
// named after its members is still made.
TEST(Archive, UnpacksWithTheUsersOwnPermissions) {
  ArchiveFixture f;
  const auto path = f.archive(testing::tar_gz({{"bin/lumetra", '0', "#!/bin/sh\n", "", 06755},
                                               {"share/", '5', "", "", 01777},
                                               {"share/readme", '0', "hello", "", 0600},
                                               {"lib/libx.so.1", '0', "elf"},
                                               {"lib/libx.so", '2', "", "libx.so.1"},
                                               {"bin/", '5'}}));
  const auto target = f.root / "unpacked";
  fs::create_directory(target);
  const mode_t mask = ::umask(022);
  const auto unpacked = unpack_archive(path, target);
  ::umask(mask);
  ASSERT_TRUE(unpacked) << unpacked.error().to_string();
  const auto mode = [&](const char* name) {
    struct stat info {};
    EXPECT_EQ(::lstat((target / name).c_str(), &info), 0) << name;
    return info.st_mode & 07777;
  };
  EXPECT_EQ(mode("bin/lumetra"), 0755u);
  EXPECT_EQ(mode("share"), 0755u);
  EXPECT_EQ(mode("share/readme"), 0600u);
  EXPECT_EQ(mode("lib"), 0755u) << "made for its members";
  EXPECT_EQ(fs::read_symlink(target / "lib/libx.so"), "libx.so.1");
  EXPECT_EQ(testing::read_text(target / "lib/libx.so"), "elf");
  EXPECT_EQ(testing::read_text(target / "bin/lumetra"), "#!/bin/sh\n");
}

}  // namespace
}  // namespace kirova::app
