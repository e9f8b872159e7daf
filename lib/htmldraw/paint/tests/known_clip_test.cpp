// The clips a glyph run may be drawn past: which part of a box of pixels lies wholly inside every known
// clip, with what lies outside it wholly outside the innermost, and when nothing can be said; and the
// pixels a box fill may be written straight into, as each clip is set.
#include "htmldraw/paint/known_clip.h"

#include <gtest/gtest.h>

#include <memory>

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

// A rounded card clipped in a 100 × 80 canvas: fills may go straight only into the card's bands clear
// of its corners and inside every clip below, and only when the clip was set under a whole-pixel move.
TEST(KnownClipTest, WhatAClipLetsWhollyThrough) {
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 80), cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
  const KnownClip canvas = starting_clip(cr.get());
  const KnownClip narrow = pixel_clip({0, 0, 40, 80}, 1, canvas);
  const KnownClip fresh{.depth = 1, .kind = Kind::fresh};
  CornerRadius r{8, 8};
  const RoundedRect card{{10, 10, 60, 50}, {r, r, r, r}};
  struct Case {
    const char* name;
    double dx, dy;  // the move the card's clip is set under
    const KnownClip& below;
    Kind kind;                    // as glyph runs see the card
    std::vector<PixelBox> clear;  // boxes a fill may be written straight into
    std::vector<PixelBox> not_clear;
  };
  const Case cases[] = {
      {"moved by whole pixels",
       2,
       3,
       canvas,
       Kind::shape,
       {{12, 21, 72, 55}, {20, 13, 64, 63}, {30, 30, 40, 40}},
       {{12, 13, 16, 17}, {11, 30, 20, 40}, {12, 21, 73, 55}}},
      {"inside a narrower clip", 2, 3, narrow, Kind::shape, {{12, 21, 40, 55}}, {{12, 21, 41, 55}}},
      {"moved by a fraction: runs know it, fills don't", 0.5, 0, canvas, Kind::shape, {}, {{30, 30, 40, 40}}},
      {"on a fresh context", 0, 0, fresh, Kind::shape, {}, {{30, 30, 40, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cairo_identity_matrix(cr.get());
    cairo_translate(cr.get(), c.dx, c.dy);
    const KnownClip clip = rounded_clip(cr.get(), card, 2, c.below);
    EXPECT_EQ(clip.kind, c.kind);
    for (const PixelBox& box : c.clear) EXPECT_TRUE(clip.clear.holds(box)) << box.left << "," << box.top;
    for (const PixelBox& box : c.not_clear) EXPECT_FALSE(clip.clear.holds(box)) << box.left << "," << box.top;
  }
  // Turned, the card isn't known to either.
  cairo_identity_matrix(cr.get());
  cairo_rotate(cr.get(), 0.1);
  const KnownClip turned = rounded_clip(cr.get(), card, 2, canvas);
  EXPECT_EQ(turned.kind, Kind::unknown);
  EXPECT_FALSE(turned.clear.known);
}

}  // namespace
}  // namespace htmldraw::paint::internal
