// Text shaped for one page and kept for the next: a later page's measurer gives the runs a fresh
// shaping gives, fonts that differ don't share runs, and a page as large as the cache finds its runs again.
#include <gtest/gtest.h>

#include <string>

#include "htmldraw/page/font_measurer.h"
#include "htmldraw/page/shape_cache.h"
#include "htmldraw/text/tests/font_files.h"

namespace htmldraw::page {
namespace {

using text::testing::same_run;

TEST(ShapeCache, LaterPagesTakeTheRunsAFreshShapingGives) {
  text::FontCollection fonts;
  auto bytes = text::testing::read_bytes(std::string(text::testing::inter_dir) + "Inter-Regular.otf");
  if (bytes.empty()) GTEST_SKIP() << "Inter is missing (fonts-inter)";
  ASSERT_TRUE(fonts.add(std::move(bytes)));
  layout::FontDescription font;
  font.families = {"Inter"};
  layout::FontDescription larger = font, spaced = font, other_family = font;
  larger.size = 32;
  spaced.letter_spacing = 2;
  other_family.families = {"Inter", "Nothing"};
  const layout::FontDescription* fonts_used[] = {&font, &larger, &spaced, &other_family};
  const char* texts[] = {"09:41", "Needs you", "09:42", ""};

  ShapeCache cache;
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    FontMeasurer kept(fonts, &cache);
    FontMeasurer fresh(fonts);
    for (const auto* f : fonts_used) {
      for (const char* t : texts) {
        EXPECT_TRUE(same_run(kept.shape(t, *f), fresh.shape(t, *f))) << t << " at " << f->size;
        EXPECT_EQ(kept.measure_advance(t, *f), fresh.measure_advance(t, *f));
      }
    }
  }
  FontMeasurer filler(fonts, &cache);
  for (std::size_t i = 0; i <= ShapeCache::MAX_RUNS; ++i) (void)filler.shape(std::to_string(i), font);
  FontMeasurer after(fonts, &cache);
  FontMeasurer fresh(fonts);
  EXPECT_TRUE(same_run(after.shape("09:41", font), fresh.shape("09:41", font)))
      << "after the cache started again";
}

// A page with as many runs as the cache keeps, drawn again after pages whose runs filled it, finds every
// run of its first drawing, and so does a larger page whose measurer tells the cache its size (a
// generation grows to the largest page); however many runs come, it holds at most two generations.
TEST(ShapeCache, APageAsLargeAsTheCacheFindsAllItsRunsWhenDrawnAgain) {
  auto run = [](std::size_t i) {
    return std::make_shared<const text::ShapedRun>(text::ShapedRun{{}, static_cast<float>(i)});
  };
  struct Case {
    std::size_t page;
    bool told;  // keep() hears how many runs the page holds so far
  };
  for (const Case c : {Case{ShapeCache::MAX_RUNS, false}, Case{3 * ShapeCache::MAX_RUNS, true}}) {
    const std::size_t page = c.page;
    SCOPED_TRACE("a page of " + std::to_string(page) + " runs");
    ShapeCache cache;
    const std::size_t others = page + page / 3;
    for (std::size_t i = 0; i < others; ++i)
      cache.keep("other " + std::to_string(i), run(i), c.told ? i % 500 + 1 : 0);
    for (std::size_t i = 0; i < page; ++i)
      cache.keep("page " + std::to_string(i), run(i), c.told ? i + 1 : 0);
    for (int again = 0; again < 2; ++again) {
      std::size_t found = 0;
      for (std::size_t i = 0; i < page; ++i) {
        auto kept = cache.find("page " + std::to_string(i));
        found += kept && kept->width == static_cast<float>(i);
      }
      EXPECT_EQ(found, page) << "drawing " << again + 2;
    }
    std::size_t kept_others = 0;
    for (std::size_t i = 0; i < others; ++i)
      kept_others += cache.find("other " + std::to_string(i)) != nullptr;
    EXPECT_LE(kept_others + page, 2 * page);
  }
}

}  // namespace
}  // namespace htmldraw::page
