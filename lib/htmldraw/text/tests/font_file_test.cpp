// Fonts added from a file on disk: the same glyphs and masks as from its bytes, read again on first use;
// a file replaced or rewritten before that is refused rather than read as the font it was matched as,
// and one replaced after it changes nothing; clear refusals for what is no regular file.
#include "htmldraw/text/font_file.h"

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

const std::string inter_regular = std::string(testing::inter_dir) + "Inter-Regular.otf";
const std::string mono_regular = std::string(testing::jetbrains_dir) + "JetBrainsMono-Regular.ttf";
constexpr std::string_view sample = "Sync 10:42 → Ωμέγα fi";

class FontFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("htmldraw-font-file-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A collection of one face from a copy of Inter in the test's folder.
  std::shared_ptr<const FontFile> add_copy(FontCollection& fonts) {
    fs::copy_file(inter_regular, dir / "face.otf", fs::copy_options::overwrite_existing);
    auto file = FontFile::open(dir / "face.otf");
    EXPECT_TRUE(file) << file.error();
    if (!file) return nullptr;
    auto families = fonts.add(*file);
    EXPECT_TRUE(families) << families.error();
    return *file;
  }

  fs::path dir;
};

// What a face gives the renderer for a text: glyph ids, positions and the masks' pixels.
struct Drawn {
  std::vector<std::uint32_t> ids;
  std::vector<float> xs;
  std::vector<std::vector<std::uint8_t>> masks;
  bool operator==(const Drawn&) const = default;
};

Drawn draw(const FontCollection& fonts) {
  const Face* faces[] = {fonts.faces().at(0).get()};
  Drawn drawn;
  for (const ShapedGlyph& glyph : shape(sample, faces, {.size_px = 19.5f}).glyphs) {
    drawn.ids.push_back(glyph.id);
    drawn.xs.push_back(glyph.x);
    auto mask = glyph.face->glyph_mask(glyph.id, 19.5f, 1);
    drawn.masks.push_back(mask ? mask->coverage : std::vector<std::uint8_t>{});
  }
  return drawn;
}

TEST_F(FontFileTest, AFileDrawsAsItsBytesDoAndKeepsItsBytesOnceUsed) {
  FontCollection copied;
  ASSERT_TRUE(copied.add(testing::read_bytes(inter_regular)));
  const Drawn expected = draw(copied);
  ASSERT_FALSE(expected.ids.empty());

  FontCollection fonts;
  ASSERT_TRUE(add_copy(fonts));
  EXPECT_EQ(fonts.faces()[0]->family(), "Inter");
  EXPECT_EQ(fonts.faces()[0]->metrics(19.5f).ascent, copied.faces()[0]->metrics(19.5f).ascent);
  EXPECT_EQ(draw(fonts), expected);

  // Replaced as an atomic write replaces it, then removed: a face in use keeps the bytes it read.
  fs::copy_file(mono_regular, dir / "next.ttf");
  fs::rename(dir / "next.ttf", dir / "face.otf");
  fs::remove(dir / "face.otf");
  EXPECT_EQ(draw(fonts), expected);
}

TEST_F(FontFileTest, AFileChangedBeforeFirstUseIsRefused) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
  };
  const Case cases[] = {
      {"replaced",
       [&](const fs::path& path) {
         fs::copy_file(mono_regular, dir / "next.ttf");
         fs::rename(dir / "next.ttf", path);
       }},
      {"cut short in place", [](const fs::path& path) { fs::resize_file(path, 200); }},
      {"removed", [](const fs::path& path) { fs::remove(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontCollection fonts;
    auto file = add_copy(fonts);
    ASSERT_TRUE(file);
    c.change(dir / "face.otf");
    EXPECT_FALSE(file->read());
    // Its face draws nothing rather than another font's glyphs.
    const Face* face = fonts.faces()[0].get();
    EXPECT_FALSE(face->has_glyph(U'S'));
    EXPECT_EQ(face->glyph_mask(36, 19.5f, 0), nullptr);
    EXPECT_EQ(face->cairo_face(), nullptr);
  }
}

TEST_F(FontFileTest, RefusesWhatIsNoRegularFile) {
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
    auto file = FontFile::open(c.path);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), c.error);
  }
}

TEST_F(FontFileTest, AnEmptyFileOpensButIsNoFont) {
  std::ofstream(dir / "empty.otf").close();
  auto file = FontFile::open(dir / "empty.otf");
  ASSERT_TRUE(file) << file.error();
  FontCollection fonts;
  auto families = fonts.add(*file);
  ASSERT_FALSE(families);
  EXPECT_TRUE(fonts.faces().empty());
}

}  // namespace
}  // namespace htmldraw::text
