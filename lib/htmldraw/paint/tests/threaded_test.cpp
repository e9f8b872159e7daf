// One font collection shared by renders on several threads at once: shaping and rastering
// give the same glyphs and pixels as on one thread.
#include <gtest/gtest.h>

#include <thread>

#include "../../text/tests/font_files.h"
#include "htmldraw/paint/raster.h"
#include "htmldraw/text/shaper.h"
#include "pixels.h"

namespace htmldraw::paint {
namespace {

DisplayList text_page(const text::FontCollection& fonts) {
  DisplayList list;
  // Blurred text shadows draw the shared faces into masks of their own.
  const char* lines[] = {"Now 10:42 → Standup", "Ничего 123 · °C", "JetBrains Mono -> ok", "Ωμέγα 987"};
  float y = 30;
  int weight = 100;
  for (const char* line : lines) {
    for (const char* family : {"Inter", "JetBrains Mono"}) {
      auto faces = fonts.match(text::FontQuery{{family, "Inter"}, weight, text::FontStyle::normal});
      const text::Feature tnum[] = {{text::feature_tag("tnum"), 1}};
      text::ShapedRun run =
          text::shape(line, faces, {.size_px = 22, .letter_spacing = 0.5f, .features = tnum});
      // One glyph run per face, as a page would make them.
      GlyphRun current{};
      for (const auto& g : run.glyphs) {
        if (g.face != current.face) {
          if (current.face) {
            GlyphRun shadow = current;
            shadow.color = {255, 0, 128, 200};
            list.add(DrawBlurredGlyphs{shadow, 6});
            list.items.push_back(current);
          }
          current = GlyphRun{g.face, 22, {240, 240, 240, 255}, {}};
        }
        current.glyphs.push_back({g.id, 8 + g.x, y + g.y});
      }
      if (current.face) list.items.push_back(current);
      y += 28;
      weight += 100;
    }
  }
  return list;
}

void add_fonts(text::FontCollection& fonts) {
  for (const char* name : {"Inter-Thin.otf", "Inter-Regular.otf", "Inter-Bold.otf", "Inter-Black.otf"}) {
    ASSERT_TRUE(fonts.add(text::testing::read_bytes(std::string(text::testing::inter_dir) + name)));
  }
  ASSERT_TRUE(fonts.add(
      text::testing::read_bytes(std::string(text::testing::jetbrains_dir) + "JetBrainsMono-Regular.ttf")));
}

TEST(SharedFontsTest, RendersOnManyThreadsAtOnce) {
  text::FontCollection fonts;
  ASSERT_NO_FATAL_FAILURE(add_fonts(fonts));
  auto reference = raster(text_page(fonts), 320, 260);
  ASSERT_TRUE(reference);

  testing::expect_same_on_threads(*reference, [&] { return text_page(fonts); });
}

// Faces are opened on first use: here every thread's first page is the collection's first use.
TEST(SharedFontsTest, FirstUseOnManyThreadsAtOnce) {
  text::FontCollection drawn_before;
  ASSERT_NO_FATAL_FAILURE(add_fonts(drawn_before));
  auto reference = raster(text_page(drawn_before), 320, 260);
  ASSERT_TRUE(reference);

  text::FontCollection fresh;
  ASSERT_NO_FATAL_FAILURE(add_fonts(fresh));
  testing::expect_same_on_threads(*reference, [&] { return text_page(fresh); });
}

}  // namespace
}  // namespace htmldraw::paint
