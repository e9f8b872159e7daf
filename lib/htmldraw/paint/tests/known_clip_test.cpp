// The clips a glyph run may be drawn past: which part of a box of pixels lies wholly inside every known
// clip, with what lies outside it wholly outside the innermost, and when nothing can be said.
#include "htmldraw/paint/known_clip.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace htmldraw::paint::internal {
namespace {

using Kind = KnownClip::Kind;

KnownClip cell(double left, double top, double right, double bottom, float radius, std::size_t depth = 1) {
  CornerRadius r{radius, radius};
  return {depth, Kind::shape, left, top, right, bottom, {r, r, r, r}};
}

TEST(KnownClipTest, TheUnclippedPartOfABox) {
  const KnownClip canvas = cell(0, 0, 1280, 720, 0, 0);
  const KnownClip unknown{.depth = 1, .kind = Kind::unknown};
  const KnownClip fresh{.depth = 2, .kind = Kind::fresh};
  struct Case {
    const char* name;
    std::vector<KnownClip> clips;
    PixelBox box;
    std::optional<PixelBox> part;
  };
  const Case cases[] = {
      {"inside a rounded cell, clear of its corners",
       {canvas, cell(4, 4, 35, 32, 3)},
       {5, 15, 30, 22},
       {{5, 15, 30, 22}}},
      {"past the cell's whole-pixel right edge: cut there",
       {canvas, cell(4, 4, 35, 32, 3)},
       {5, 15, 44, 22},
       {{5, 15, 35, 22}}},
      {"round a corner's curve: the clip is needed",
       {canvas, cell(4, 4, 35, 32, 3)},
       {5, 5, 30, 12},
       std::nullopt},
      {"in the corner's square but inside its curve",
       {canvas, cell(4, 4, 35, 32, 6)},
       {6, 6, 30, 12},
       {{6, 6, 30, 12}}},
      {"across an edge between pixels", {canvas, cell(4.5, 4, 35.5, 32, 0)}, {5, 15, 40, 22}, std::nullopt},
      {"wholly beyond the innermost clip: nothing to draw",
       {canvas, cell(4, 4, 35, 32, 3)},
       {40, 15, 60, 22},
       {{}}},
      {"an outer clip the box leaves",
       {canvas, cell(0, 0, 20, 720, 0), cell(4, 4, 35, 32, 0, 2)},
       {5, 15, 30, 22},
       std::nullopt},
      {"a polygon clip below", {canvas, unknown, cell(4, 4, 35, 32, 3, 2)}, {5, 15, 30, 22}, std::nullopt},
      {"a polygon clip innermost", {canvas, unknown}, {5, 15, 30, 22}, std::nullopt},
      {"a new context stops the walk",
       {canvas, unknown, fresh, cell(4, 4, 35, 32, 3, 3)},
       {5, 15, 30, 22},
       {{5, 15, 30, 22}}},
      {"no clip known at all", {}, {5, 15, 30, 22}, std::nullopt},
      {"past the canvas", {canvas}, {1270, 700, 1300, 730}, {{1270, 700, 1280, 720}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto part = unclipped_part(c.clips, c.box);
    ASSERT_EQ(part.has_value(), c.part.has_value());
    if (!part) continue;
    EXPECT_EQ(part->empty(), c.part->empty());
    if (part->empty()) continue;
    EXPECT_EQ(std::vector<long>({part->left, part->top, part->right, part->bottom}),
              std::vector<long>({c.part->left, c.part->top, c.part->right, c.part->bottom}));
  }
}

}  // namespace
}  // namespace htmldraw::paint::internal
