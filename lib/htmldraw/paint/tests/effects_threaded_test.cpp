// Gradients, shadows and filter groups drawn on several threads at once give the same pixels as on
// one: the effects keep no state of their own between calls.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "htmldraw/paint/raster.h"
#include "pixels.h"

// cairo hands clip records between threads through lock-free pools whose atomics ThreadSanitizer
// can't see (the library isn't built with it), so copying a clip (a group opened under a clip, a
// clip's rectangle list) looks like a race inside cairo. This binary draws no text, so the only
// state shared between its threads is cairo's own.
extern "C" const char* __tsan_default_suppressions() { return "race:libcairo.so\n"; }

namespace htmldraw::paint {
namespace {

DisplayList effects_page() {
  DisplayList list;
  FillGradient background;
  background.area = background.tile = {0, 0, 320, 260};
  background.gradient.kind = GradientKind::conic;
  background.gradient.cx = 160, background.gradient.cy = 130;
  background.gradient.stops = {{0, {20, 30, 60, 255}}, {1, {60, 20, 40, 255}}};
  list.add(background);
  RoundedRect card{{20, 20, 280, 220}, {{12, 12}, {12, 12}, {12, 12}, {12, 12}}};
  list.add(DrawBoxShadow{card, card, 0, 6, 20, 0, {0, 0, 0, 160}, false});
  list.add(PushFilter{
      {FilterOp{FilterOp::Kind::saturate, 1.5f, 0, 0, {}}, FilterOp{FilterOp::Kind::blur, 2, 0, 0, {}}}});
  FillGradient stripes;
  stripes.area = card.rect;
  stripes.radii = card.radii;
  stripes.tile = {20, 20, 40, 40};
  stripes.repeat_x = stripes.repeat_y = true;
  stripes.gradient.x1 = 40, stripes.gradient.y1 = 40;
  stripes.gradient.stops = {{0, {200, 40, 40, 255}}, {0.5f, {200, 40, 40, 255}}, {0.5f, {40, 40, 200, 128}}};
  list.add(stripes);
  list.add(DrawBoxShadow{card, card, 4, 4, 12, 2, {255, 255, 255, 90}, true});
  list.add(PopFilter{});
  list.add(PushTransform{{0.9f, 0.2f, -0.2f, 0.9f, 40, 0}});
  list.add(PushOpacity{0.5f});
  list.add(FillRect{{60, 60, 80, 40}, {255, 200, 0, 255}});
  list.add(PopOpacity{});
  list.add(PopTransform{});
  return list;
}

TEST(EffectsThreadsTest, DrawTheSameOnManyThreadsAtOnce) {
  auto reference = raster(effects_page(), 320, 260);
  ASSERT_TRUE(reference);
  testing::expect_same_on_threads(*reference, [&] { return effects_page(); });
}

TEST(EffectsThreadsTest, ShareOneRasterCache) {
  auto reference = raster(effects_page(), 320, 260);
  ASSERT_TRUE(reference);
  RasterCache cache;
  constexpr int threads = 4, rounds = 3;
  std::vector<int> matches(threads, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        auto picture = raster(effects_page(), 320, 260, std::nullopt, &cache);
        if (picture && picture->rgba == reference->rgba) ++matches[t];
      }
    });
  }
  for (auto& worker : workers) worker.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(matches[t], rounds) << "thread " << t;
  EXPECT_GT(cache.entries(), 0u);
}

}  // namespace
}  // namespace htmldraw::paint
