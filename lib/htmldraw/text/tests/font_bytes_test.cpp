// Fonts read from a mapped file: the same glyphs and masks as from a copy of the bytes, still there
// after the file is replaced or removed, and clear refusals for what is no regular file.
#include "htmldraw/text/font_bytes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "font_files.h"
#include "htmldraw/text/font_collection.h"
#include "htmldraw/text/shaper.h"

namespace htmldraw::text {
namespace {

namespace fs = std::filesystem;

class FontBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("htmldraw-font-bytes-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
};

// What a face gives the renderer for a text: glyph ids, positions and the masks' pixels.
struct Drawn {
  std::vector<std::uint32_t> ids;
  std::vector<float> xs;
  std::vector<std::vector<std::uint8_t>> masks;
  bool operator==(const Drawn&) const = default;
};

Drawn draw(const FontCollection& fonts, std::string_view text) {
  const Face* faces[] = {fonts.faces().at(0).get()};
  Drawn drawn;
  for (const ShapedGlyph& glyph : shape(text, faces, {.size_px = 19.5f}).glyphs) {
    drawn.ids.push_back(glyph.id);
    drawn.xs.push_back(glyph.x);
    auto mask = glyph.face->glyph_mask(glyph.id, 19.5f, 1);
    drawn.masks.push_back(mask ? mask->coverage : std::vector<std::uint8_t>{});
  }
  return drawn;
}

TEST_F(FontBytesTest, AMappedFileDrawsAsItsBytesDoAndOutlivesItsName) {
  const std::string inter = std::string(testing::inter_dir) + "Inter-Regular.otf";
  const std::string mono = std::string(testing::jetbrains_dir) + "JetBrainsMono-Regular.ttf";
  FontCollection copied;
  ASSERT_TRUE(copied.add(testing::read_bytes(inter)));
  const Drawn expected = draw(copied, "Sync 10:42 → Ωμέγα fi");
  ASSERT_FALSE(expected.ids.empty());

  fs::copy_file(inter, dir / "face.otf");
  auto bytes = FontBytes::map_file(dir / "face.otf");
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ((*bytes)->size(), fs::file_size(inter));
  FontCollection mapped;
  auto families = mapped.add(*bytes);
  ASSERT_TRUE(families) << families.error();
  EXPECT_EQ(families->at(0), "Inter");

  // Replaced as an atomic write replaces it, then removed: the faces keep reading the file they mapped.
  fs::copy_file(mono, dir / "next.ttf");
  fs::rename(dir / "next.ttf", dir / "face.otf");
  fs::remove(dir / "face.otf");
  EXPECT_EQ(draw(mapped, "Sync 10:42 → Ωμέγα fi"), expected);
  EXPECT_EQ(mapped.faces()[0]->metrics(19.5f).ascent, copied.faces()[0]->metrics(19.5f).ascent);
}

TEST_F(FontBytesTest, RefusesWhatIsNoRegularFile) {
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  struct Case {
    const char* name;
    fs::path path;
    std::string error;
  };
  const Case cases[] = {
      {"missing", dir / "missing.otf", "No such file or directory"},
      {"folder", dir / "folder", "Is a directory"},
      // Opened without waiting for a writer.
      {"pipe", dir / "pipe", "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = FontBytes::map_file(c.path);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), c.error);
  }
}

TEST_F(FontBytesTest, AnEmptyFileMapsButIsNoFont) {
  std::ofstream(dir / "empty.otf").close();
  auto bytes = FontBytes::map_file(dir / "empty.otf");
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ((*bytes)->size(), 0u);
  FontCollection fonts;
  auto families = fonts.add(*bytes);
  ASSERT_FALSE(families);
  EXPECT_TRUE(fonts.faces().empty());
}

}  // namespace
}  // namespace htmldraw::text
