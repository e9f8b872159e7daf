// Box fills straight into an image's pixels: each pixel takes the colour as cairo composites it, at the
// coverage cairo's scan conversion gives (all of a pixel, for a box with square corners on whole pixels).
#include "htmldraw/paint/straight_fill.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "htmldraw/paint/cairo_handles.h"
#include "htmldraw/paint/vector_clones.h"

namespace htmldraw::paint::internal {
namespace {

// A premultiplied channel scaled by k / 255, two channels of a pixel at once (0x00FF00FF lanes),
// rounded as cairo and pixman round.
std::uint32_t scale_lanes(std::uint32_t lanes, std::uint32_t k) {
  std::uint32_t t = lanes * k + 0x00800080u;
  return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

std::uint32_t scale(std::uint32_t pixel, std::uint32_t k) {
  return scale_lanes(pixel & 0x00FF00FFu, k) | scale_lanes((pixel >> 8) & 0x00FF00FFu, k) << 8;
}

// Two lanes added, each held at 255.
std::uint32_t add_lanes(std::uint32_t a, std::uint32_t b) {
  std::uint32_t t = a + b;
  t |= 0x01000100u - ((t >> 8) & 0x00010001u);
  return t & 0x00FF00FFu;
}

// `src` over `dst`: src + dst · (255 − src's alpha) / 255.
std::uint32_t over(std::uint32_t src, std::uint32_t dst) {
  const std::uint32_t k = 255 - (src >> 24);
  const std::uint32_t rb = add_lanes(src & 0x00FF00FFu, scale_lanes(dst & 0x00FF00FFu, k));
  const std::uint32_t ag = add_lanes((src >> 8) & 0x00FF00FFu, scale_lanes((dst >> 8) & 0x00FF00FFu, k));
  return rb | ag << 8;
}

// A run of pixels wholly covered.
HTMLDRAW_VECTOR_CLONES void cover_run(std::uint32_t* out, long count, std::uint32_t src) {
  if (src >> 24 == 255) {
    std::fill_n(out, count, src);
    return;
  }
  for (long i = 0; i < count; ++i) out[i] = over(src, out[i]);
}

// An opaque colour at coverage c between the pixel and it, as cairo's own span filler mixes them: its
// products round from just under a half.
std::uint32_t mix(std::uint32_t src, std::uint32_t dst, std::uint32_t c) {
  auto lanes = [](std::uint32_t v, std::uint32_t k) {
    std::uint32_t t = v * k + 0x007F007Fu;
    return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  };
  const std::uint32_t rb = add_lanes(lanes(src & 0x00FF00FFu, c), lanes(dst & 0x00FF00FFu, 255 - c));
  const std::uint32_t ag =
      add_lanes(lanes((src >> 8) & 0x00FF00FFu, c), lanes((dst >> 8) & 0x00FF00FFu, 255 - c));
  return rb | ag << 8;
}

// A run of pixels covered by `coverage` (0–255) each. An opaque colour is mixed with the pixel; a
// translucent one is scaled by the coverage and put over it, as pixman composites it.
void cover_partly(std::uint32_t* out, const std::uint8_t* coverage, long count, std::uint32_t src) {
  const bool opaque = src >> 24 == 255;
  for (long i = 0; i < count; ++i) {
    const std::uint32_t c = coverage[i];
    if (c == 0) continue;
    if (c == 255) {
      out[i] = opaque ? src : over(src, out[i]);
    } else {
      out[i] = opaque ? mix(src, out[i], c) : over(scale(src, c), out[i]);
    }
  }
}

// The colour as cairo's pixel: each channel premultiplied in doubles, made 16 bits, then its top byte.
std::uint32_t device_color(const Color& color) {
  auto bits16 = [](double v) {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(v * 65535.0 + 0.5));
  };
  const double alpha = color.a / 255.0;
  auto channel = [&](std::uint8_t v) { return bits16(v / 255.0 * alpha) >> 8; };
  return bits16(alpha) >> 8 << 24 | channel(color.r) << 16 | channel(color.g) << 8 | channel(color.b);
}

// A radius of an odd number of 512ths lies half way between two of cairo's fixed-point steps, where
// the rounding of a corner drawn elsewhere could fall the other way: such corners are left to cairo.
bool rounds_alike(float radius) {
  const double steps = double{radius} * 512;
  return !(on_whole_px(steps) && std::fmod(steps, 2) != 0);
}

}  // namespace

const ShapeCoverage::Mask* ShapeCoverage::of(long width, long height, const CornerRadii& radii) {
  const Key key{width,
                height,
                radii.top_left.x,
                radii.top_left.y,
                radii.top_right.x,
                radii.top_right.y,
                radii.bottom_right.x,
                radii.bottom_right.y,
                radii.bottom_left.x,
                radii.bottom_left.y};
  auto [at, added] = kept_.try_emplace(key);
  if (added) return nullptr;
  if (at->second) return at->second.get();
  const auto bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (bytes > MAX_BYTES - bytes_) return nullptr;
  bytes_ += bytes;
  auto mask = std::make_unique<Mask>();
  mask->surface.reset(
      cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(width), static_cast<int>(height)));
  if (cairo_surface_status(mask->surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  {
    std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(mask->surface.get()));
    add_rounded_rect(cr.get(), {{0, 0, static_cast<float>(width), static_cast<float>(height)}, radii});
    cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
    cairo_fill(cr.get());
  }
  cairo_surface_flush(mask->surface.get());
  mask->coverage = cairo_image_surface_get_data(mask->surface.get());
  mask->stride = cairo_image_surface_get_stride(mask->surface.get());
  // A rounded box is convex: between a row's first and last wholly covered pixels all are.
  for (long y = 0; y < height; ++y) {
    const std::uint8_t* row = mask->coverage + y * mask->stride;
    long from = 0, to = width;
    while (from < width && row[from] != 255) ++from;
    while (to > from && row[to - 1] != 255) --to;
    mask->whole.emplace_back(from, to);
  }
  at->second = std::move(mask);
  return at->second.get();
}

bool fill_straight(cairo_t* cr, const RoundedRect& shape, const Color& color, const ClearArea& clear,
                   ShapeCoverage& shapes) {
  if (!clear.known) return false;
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  if (!moves_by_whole_pixels(ctm)) return false;
  const double x0 = shape.rect.x + ctm.x0, y0 = shape.rect.y + ctm.y0;
  const double x1 = x0 + shape.rect.width, y1 = y0 + shape.rect.height;
  if (!on_whole_px(x0) || !on_whole_px(y0) || !on_whole_px(x1) || !on_whole_px(y1)) return false;
  const PixelBox box{std::lround(x0), std::lround(y0), std::lround(x1), std::lround(y1)};
  if (box.empty()) return true;  // cairo fills nothing
  if (!clear.holds(box)) return false;
  const long width = box.right - box.left, height = box.bottom - box.top;
  const bool round = has_radii(shape.radii);
  if (round) {
    const CornerRadii& r = shape.radii;
    for (float v : {r.top_left.x, r.top_left.y, r.top_right.x, r.top_right.y, r.bottom_right.x,
                    r.bottom_right.y, r.bottom_left.x, r.bottom_left.y}) {
      if (!rounds_alike(v)) return false;
    }
  }
  const auto image = image_target(cr);
  if (!image || !on_whole_px(image->x_offset) || !on_whole_px(image->y_offset)) return false;
  cairo_surface_t* target = image->surface;
  const long left = box.left + std::lround(image->x_offset), top = box.top + std::lround(image->y_offset);
  if (left < 0 || top < 0 || left + width > cairo_image_surface_get_width(target) ||
      top + height > cairo_image_surface_get_height(target)) {
    return false;
  }
  const ShapeCoverage::Mask* mask = round ? shapes.of(width, height, shape.radii) : nullptr;
  if (round && !mask) return false;
  const std::uint32_t src = device_color(color);
  cairo_surface_flush(target);
  std::uint8_t* data = cairo_image_surface_get_data(target);
  const int stride = cairo_image_surface_get_stride(target);
  for (long y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + (top + y) * stride) + left;
    if (!mask) {
      cover_run(row, width, src);
      continue;
    }
    const std::uint8_t* coverage = mask->coverage + y * mask->stride;
    const auto [from, to] = mask->whole[static_cast<std::size_t>(y)];
    cover_partly(row, coverage, from, src);
    cover_run(row + from, to - from, src);
    cover_partly(row + to, coverage + to, width - to, src);
  }
  cairo_surface_mark_dirty(target);
  return true;
}

}  // namespace htmldraw::paint::internal
