// The raster cache gives exactly the pixels drawn without it: on the first raster, when its pixels are
// used again, and when a shadow or gradient changed a little since; and it keeps to its budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../../text/tests/font_files.h"
#include "htmldraw/paint/raster.h"
#include "htmldraw/paint/raster_cache.h"
#include "htmldraw/text/shaper.h"
#include "pixels.h"

namespace htmldraw::paint {
namespace {

// Draws the same display lists with a RasterCache and without one, and compares the pictures byte
// by byte. draw_with() is the path the drawing tests share: a null cache gives the reference
// picture, while a real one is passed through several rasters so that later ones can meet what
// earlier ones left in it. The builders before scenes() make the shadows and gradients. Kept icons
// may differ by one a channel, the other effects not at all. The last two tests store plain blocks
// straight into the cache to check its budget and the lifetime of what it hands out.
constexpr Color ink{20, 30, 60, 255};
constexpr Color shade{0, 0, 0, 120};

RoundedRect card(float x, float y, float w, float h, float r) {
  return {{x, y, w, h}, {{r, r}, {r, r}, {r, r}, {r, r}}};
}

DrawBoxShadow shadow(RoundedRect box, float dy, float blur, float spread = 0, bool inset = false) {
  return DrawBoxShadow{box, box, 0, dy, blur, spread, shade, inset};
}

// Area and tile start out equal, so the gradient is painted once. A caller that wants tiles
// changes `area` afterwards and leaves `tile` alone; one that wants an ellipse overwrites `ry`,
// which is set equal to `rx` here.
FillGradient radial(Rect area, float cx, float cy, float r, std::vector<GradientStop> stops) {
  FillGradient f;
  f.area = f.tile = area;
  f.gradient.kind = GradientKind::radial;
  f.gradient.cx = cx, f.gradient.cy = cy, f.gradient.rx = f.gradient.ry = r;
  f.gradient.stops = std::move(stops);
  return f;
}

// The centre is counted from the shape's own corner, not the canvas: a card of 64 by 64 gives (32,
// 32) wherever it stands. Two stops share 0.72, which makes a hard edge there instead of a blend.
FillGradient conic(RoundedRect shape) {
  FillGradient f;
  f.area = f.tile = shape.rect;
  f.radii = shape.radii;
  f.gradient.kind = GradientKind::conic;
  f.gradient.cx = shape.rect.width / 2, f.gradient.cy = shape.rect.height / 2;
  f.gradient.stops = {{0, {56, 189, 248, 255}}, {0.72f, {56, 189, 248, 255}}, {0.72f, {255, 255, 255, 26}}};
  return f;
}

struct Scene {
  const char* name;
  std::vector<DisplayItem> items;
};

std::vector<Scene> scenes() {
  // Starting at x = 30.5 puts the box's left and right edges between pixels, so partly covered
  // columns are compared too.
  RoundedRect box = card(30.5f, 40, 120, 70, 14);
  return {
      {"outset shadows, wide and narrow blur",
       {FillRect{{0, 0, 200, 160}, {240, 240, 240, 255}}, shadow(box, 10, 30), shadow(box, 2, 6, 3),
        FillRoundedRect{box, ink}}},
      {"inset shadow", {FillRect{{0, 0, 200, 160}, {240, 240, 240, 255}}, shadow(box, 4, 12, 2, true)}},
      {"shadow under a rotation and a clip",
       {PushClip{card(10, 10, 170, 130, 20)}, PushTransform{{0.995f, -0.0523f, 0.0523f, 0.995f, 4, 9}},
        shadow(card(40, 50, 90, 30, 15), 2, 8), PopTransform{}, PopClip{}}},
      {"page glow over a linear background",
       {FillGradient{{0, 0, 200, 160},
                     {},
                     {0, 0, 200, 160},
                     false,
                     false,
                     0,
                     0,
                     Gradient{GradientKind::linear,
                              false,
                              {{0, {15, 23, 42, 255}}, {1, {30, 27, 75, 255}}},
                              0,
                              0,
                              60,
                              160}},
        radial({0, 0, 200, 160}, 40, 16, 90, {{0, {99, 102, 241, 89}}, {1, {99, 102, 241, 0}}})}},
      {"conic ring with rounded corners", {conic(card(60, 40, 64, 64, 32))}},
      {"radial tiles repeated", {[] {
         // The tile starts at 0 but the area at 5, so the first column of tiles is cut. With a gap
         // of 3, tiles start every 25 + 3 = 28 px across, and the columns from 25 to 28 stay
         // clear.
         FillGradient f = radial({0, 0, 25, 20}, 12, 10, 12, {{0, {255, 0, 0, 255}}, {1, {0, 0, 255, 128}}});
         f.area = {5, 5, 180, 140};
         f.repeat_x = f.repeat_y = true;
         f.gap_x = 3;
         return f;
       }()}},
      // Kept blocks aren't cleared before they're drawn: the gaps between rows of tiles and the columns
      // past a tile that doesn't repeat must come out clear all the same.
      {"radial tiles repeated down one column, over an opaque page",
       {FillRect{{0, 0, 200, 160}, ink},
        [] {
          // Tiles of 18 px and gaps of 5 repeat every 23 px down: one covers rows 4 to 22, the
          // next starts at 27. Between them, and right of x = 10 + 30 = 40, the page's ink must
          // show.
          FillGradient f = radial({10, 4, 30, 18}, 15, 9, 14, {{0, {255, 0, 0, 200}}, {1, {0, 0, 255, 90}}});
          f.area = {4, 2, 150, 150};
          f.repeat_y = true;
          f.gap_y = 5;
          return f;
        }()}},
  };
}

// The list is copied into the display list, so a caller can draw the same items again. The canvas
// is 200 by 160 for every test here, and code that works out byte offsets relies on that width.
Picture draw_with(const std::vector<DisplayItem>& items, RasterCache* cache) {
  auto picture = raster(DisplayList{items}, 200, 160, std::nullopt, cache);
  EXPECT_TRUE(picture) << picture.error();
  return picture ? *picture : Picture{};
}

TEST(RasterCacheTest, KeptPixelsAreTheExactOnes) {
  for (const Scene& scene : scenes()) {
    SCOPED_TRACE(scene.name);
    const Picture exact = draw_with(scene.items, nullptr);
    RasterCache cache;
    EXPECT_EQ(draw_with(scene.items, &cache).rgba, exact.rgba) << "first raster";
    EXPECT_EQ(draw_with(scene.items, &cache).rgba, exact.rgba) << "second raster, which keeps gradients";
    EXPECT_GT(cache.entries(), 0u) << "nothing was kept";
    // Counted after the second raster because a gradient is kept only from its second drawing on.
    // A count taken after the first would be too low for the gradient scenes.
    const std::size_t kept = cache.entries();
    EXPECT_EQ(draw_with(scene.items, &cache).rgba, exact.rgba) << "from the cache";
    EXPECT_EQ(cache.entries(), kept) << "the same page again adds nothing";
  }
}

TEST(RasterCacheTest, AChangedEffectIsDrawnAfresh) {
  RoundedRect box = card(30, 40, 120, 70, 14);
  auto glow = [](float cx) {
    return radial({0, 0, 200, 160}, cx, 16, 90, {{0, {99, 102, 241, 200}}, {1, {99, 102, 241, 0}}});
  };
  struct Change {
    const char* name;
    std::vector<DisplayItem> before, after;
  };
  const std::vector<Change> changes = {
      {"moved by half a pixel", {shadow(box, 10, 30)}, {shadow(card(30.5f, 40, 120, 70, 14), 10, 30)}},
      {"moved by whole pixels", {shadow(box, 10, 30)}, {shadow(card(33, 41, 120, 70, 14), 10, 30)}},
      {"another blur", {shadow(box, 10, 30)}, {shadow(box, 10, 24)}},
      {"another spread", {shadow(box, 4, 12, 2, true)}, {shadow(box, 4, 12, 5, true)}},
      {"another colour",
       {shadow(box, 10, 30)},
       {DrawBoxShadow{box, box, 0, 10, 30, 0, {200, 0, 0, 200}, false}}},
      {"under another map",
       {PushTransform{{1, 0, 0, 1, 2, 0}}, shadow(box, 2, 8), PopTransform{}},
       {PushTransform{{1.5f, 0, 0, 1.5f, 2, 0}}, shadow(box, 2, 8), PopTransform{}}},
      {"glow centre moved", {glow(40)}, {glow(41)}},
      {"glow stop moved",
       {glow(40)},
       {radial({0, 0, 200, 160}, 40, 16, 90, {{0, {99, 102, 241, 200}}, {0.8f, {99, 102, 241, 0}}})}},
  };
  // Each pair differs in one property, and a fresh cache sees the old version first. Were that
  // property left out of what identifies a kept block, the old pixels could be used for the new
  // effect and differ from the cacheless picture.
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    RasterCache cache;
    (void)draw_with(change.before, &cache);
    EXPECT_EQ(draw_with(change.after, &cache).rgba, draw_with(change.after, nullptr).rgba);
  }
}

// A gradient's colours are kept from its second drawing on: pages drawn once each (a new page every
// frame) fill the cache with nothing, and are drawn as they would be without it.
TEST(RasterCacheTest, GradientsDrawnOnceAreNotKept) {
  auto glow = [](float cx) {
    return radial({0, 0, 200, 160}, cx, 16, 90, {{0, {99, 102, 241, 200}}, {1, {99, 102, 241, 0}}});
  };
  RasterCache cache;
  // Whole numbers this small are exact as floats, so the glow at 33 in this loop is the very same
  // gradient as the glow(33) drawn after it.
  for (float cx = 30; cx < 40; ++cx) {
    EXPECT_EQ(draw_with({glow(cx)}, &cache).rgba, draw_with({glow(cx)}, nullptr).rgba) << cx;
  }
  EXPECT_EQ(cache.entries(), 0u) << "no glow was drawn twice";
  const Picture exact = draw_with({glow(33)}, nullptr);
  // This is the second time the cache meets this glow: the loop drew it once, with six others
  // after it. The reference just above was drawn without the cache and doesn't count.
  EXPECT_EQ(draw_with({glow(33)}, &cache).rgba, exact.rgba) << "drawn again: kept";
  EXPECT_EQ(cache.entries(), 1u);
  EXPECT_EQ(draw_with({glow(33)}, &cache).rgba, exact.rgba) << "from the cache";
  EXPECT_EQ(cache.entries(), 1u);
}

// An SVG is kept as its own device pixels and painted over the target: the two blends round once more
// than drawing it straight in, so a channel may differ by one.
TEST(RasterCacheTest, KeptIconsMatchDrawingThemStraightIn) {
  const std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="5" fill="#38bdf8"/>)"
      R"(<path d="M3 17l6-6 4 4 8-8" stroke="#f43f5e" stroke-width="2" fill="none" opacity="0.6"/></svg>)";
  auto icon = load_image({reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()});
  ASSERT_TRUE(icon) << icon.error();
  const std::vector<std::pair<const char*, std::vector<DisplayItem>>> cases = {
      {"on whole pixels", {FillRect{{0, 0, 200, 160}, ink}, DrawImage{{20, 30, 22, 22}, *icon}}},
      {"on a fraction of a pixel",
       {FillRect{{0, 0, 200, 160}, ink}, DrawImage{{20.4f, 30.7f, 22, 22}, *icon}}},
      {"rotated, half in a clip",
       {FillRect{{0, 0, 200, 160}, ink}, PushClip{card(0, 0, 60, 45, 8)},
        PushTransform{{0.95f, 0.31f, -0.31f, 0.95f, 30, 10}}, DrawImage{{0, 0, 40, 40}, *icon},
        PopTransform{}, PopClip{}}},
      {"in an opacity group", {PushOpacity{0.5f}, DrawImage{{100, 60, 48, 48}, *icon}, PopOpacity{}}},
  };
  for (const auto& [name, items] : cases) {
    SCOPED_TRACE(name);
    const Picture exact = draw_with(items, nullptr);
    RasterCache cache;
    // Round 0 starts from an empty cache, round 1 from what round 0 left. The largest difference
    // over all channels is checked once a round, rather than each byte by itself.
    for (int round = 0; round < 2; ++round) {
      const Picture kept = draw_with(items, &cache);
      int worst = 0;
      for (std::size_t i = 0; i < exact.rgba.size(); ++i)
        worst = std::max(worst, std::abs(exact.rgba[i] - kept.rgba[i]));
      EXPECT_LE(worst, 1) << "round " << round;
    }
    EXPECT_EQ(cache.entries(), 1u);
  }
}

TEST(RasterCacheTest, KeptTextShadowsAreTheExactOnes) {
  if (!std::filesystem::exists(text::testing::ahem_path())) GTEST_SKIP() << "no Ahem";
  text::FontCollection fonts;
  ASSERT_TRUE(fonts.add(text::testing::read_bytes(text::testing::ahem_path())));
  // A borrowed pointer: `fonts` owns the face, so it must outlive every glyph run built from it
  // below.
  const text::Face* ahem = fonts.faces()[0].get();
  auto shadow_of = [&](const char* text, float x, float blur) {
    const text::Face* list[] = {ahem};
    text::ShapedRun run = text::shape(text, list, {.size_px = 24});
    DrawBlurredGlyphs item{GlyphRun{ahem, 24, {56, 189, 248, 150}, {}}, blur};
    for (const auto& g : run.glyphs) item.run.glyphs.push_back({g.id, x + g.x, 60 + g.y});
    return std::vector<DisplayItem>{FillRect{{0, 0, 200, 160}, ink}, item};
  };
  RasterCache cache;
  for (const auto& items :
       {shadow_of("12:34", 20, 16), shadow_of("12:34", 20, 16), shadow_of("12:35", 20, 16),
        shadow_of("12:35", 20.5f, 16), shadow_of("12:35", 20.5f, 6)}) {
    EXPECT_EQ(draw_with(items, &cache).rgba, draw_with(items, nullptr).rgba);
  }
  // Five drawings leave four entries: the second repeats the first, then the changed text, the
  // half-pixel shift and the smaller blur each add one.
  EXPECT_EQ(cache.entries(), 4u);
}

// Radial rows are filled eight pixels at a time where the machine can, the few left over one at a time.
// A column that is the last of a narrower area is (mostly) among the few: it must be the same pixel as in
// the widest area, where eight at a time made it.
TEST(RasterCacheTest, RadialRowsMatchPixelByPixel) {
  struct Case {
    const char* name;
    float cx, rx, ry;
    bool repeating;
  };
  constexpr int widest = 70;
  for (const Case& c : {Case{"circle", 37.3f, 40, 40, false}, Case{"ellipse", -12.5f, 61.7f, 23.1f, false},
                        Case{"repeating", 80, 9.5f, 9.5f, true}}) {
    SCOPED_TRACE(c.name);
    auto fill = [&](int width) {
      FillGradient f = radial({3, 2, widest, 30}, c.cx, 11, c.rx,
                              {{0, {255, 0, 0, 255}}, {0.4f, {0, 200, 0, 180}}, {1, {0, 0, 255, 30}}});
      // Only the area narrows; the tile stays 70 px wide, so the gradient's geometry is unchanged
      // and a column should have one colour at any width.
      f.area.width = static_cast<float>(width);
      f.gradient.ry = c.ry;
      f.gradient.repeating = c.repeating;
      return draw_with({f}, nullptr);
    };
    const Picture wide = fill(widest);
    for (int width = 1; width <= widest; ++width) {
      const Picture narrow = fill(width);
      // The area starts at x = 3, so a width of 9 gives x = 11, the single pixel left over after a
      // block of eight. Width 70 gives x = 72, the last column of the wide picture itself.
      const int x = 3 + width - 1;
      for (int y = 2; y < 32; ++y) {
        const std::size_t at = (static_cast<std::size_t>(y) * 200 + x) * 4;
        ASSERT_TRUE(
            std::equal(narrow.rgba.begin() + at, narrow.rgba.begin() + at + 4, wide.rgba.begin() + at))
            << "column " << x << ", row " << y;
      }
    }
  }
}

std::shared_ptr<const CachedPixels> block(std::size_t bytes) {
  auto pixels = std::make_shared<CachedPixels>();
  pixels->bytes.assign(bytes, 7);
  return pixels;
}

TEST(RasterCacheTest, KeepsToItsBudgetDroppingTheLeastRecentlyUsed) {
  RasterCache cache(3000);
  cache.store("a", block(1000));
  cache.store("b", block(1000));
  ASSERT_NE(cache.find("a"), nullptr);  // "b" is now the least recently used
  // The three blocks add up to exactly 3000 bytes of pixels, yet one is expected to go: an entry
  // has to count for more than its pixel bytes alone.
  cache.store("c", block(1000));
  EXPECT_LE(cache.bytes(), 3000u);
  EXPECT_NE(cache.find("a"), nullptr);
  EXPECT_EQ(cache.find("b"), nullptr);
  EXPECT_NE(cache.find("c"), nullptr);
  // Storing under a key again replaces the block and counts it once.
  cache.store("c", block(500));
  EXPECT_EQ(cache.find("c")->bytes.size(), 500u);
  EXPECT_EQ(cache.entries(), 2u);
  // A block bigger than the whole budget isn't kept, and pushes nothing out.
  cache.store("huge", block(5000));
  EXPECT_EQ(cache.find("huge"), nullptr);
  EXPECT_EQ(cache.entries(), 2u);
}

TEST(RasterCacheTest, ABlockHandedOutOutlivesItsEviction) {
  // The budget has room for one block of 1000 bytes but not two, so storing "b" must push "a" out.
  // `held` is taken before that, and its shared ownership keeps the bytes readable afterwards, up
  // to the last one.
  RasterCache cache(1500);
  cache.store("a", block(1000));
  auto held = cache.find("a");
  cache.store("b", block(1000));
  EXPECT_EQ(cache.find("a"), nullptr);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->bytes.size(), 1000u);
  EXPECT_EQ(held->bytes[999], 7);
}

}  // namespace
}  // namespace htmldraw::paint
