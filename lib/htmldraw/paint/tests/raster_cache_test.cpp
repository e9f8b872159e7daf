// The raster cache gives exactly the pixels drawn without it: on the first raster, when its pixels are
// used again, and when a shadow or gradient changed a little since; and it keeps to its budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "htmldraw/paint/raster.h"
#include "htmldraw/paint/raster_cache.h"
#include "pixels.h"

namespace htmldraw::paint {
namespace {

constexpr Color ink{20, 30, 60, 255};
constexpr Color shade{0, 0, 0, 120};

RoundedRect card(float x, float y, float w, float h, float r) {
  return {{x, y, w, h}, {{r, r}, {r, r}, {r, r}, {r, r}}};
}

DrawBoxShadow shadow(RoundedRect box, float dy, float blur, float spread = 0, bool inset = false) {
  return DrawBoxShadow{box, box, 0, dy, blur, spread, shade, inset};
}

FillGradient radial(Rect area, float cx, float cy, float r, std::vector<GradientStop> stops) {
  FillGradient f;
  f.area = f.tile = area;
  f.gradient.kind = GradientKind::radial;
  f.gradient.cx = cx, f.gradient.cy = cy, f.gradient.rx = f.gradient.ry = r;
  f.gradient.stops = std::move(stops);
  return f;
}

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
         FillGradient f = radial({0, 0, 25, 20}, 12, 10, 12, {{0, {255, 0, 0, 255}}, {1, {0, 0, 255, 128}}});
         f.area = {5, 5, 180, 140};
         f.repeat_x = f.repeat_y = true;
         f.gap_x = 3;
         return f;
       }()}},
  };
}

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
    EXPECT_GT(cache.entries(), 0u) << "nothing was kept";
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
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    RasterCache cache;
    (void)draw_with(change.before, &cache);
    EXPECT_EQ(draw_with(change.after, &cache).rgba, draw_with(change.after, nullptr).rgba);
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
