// The filter functions over a group's pixels: the colour matrices and transfer functions of Filter
// Effects 1 (worked in sRGB, as browsers do for these functions), the blur and the drop shadow.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "htmldraw/paint/blur.h"
#include "htmldraw/paint/effects.h"

namespace htmldraw::paint::internal {
namespace {

// Rows for R, G, B: three factors and an offset (0..1 units).
using ColorMatrix = std::array<std::array<float, 4>, 3>;

ColorMatrix identity() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}; }

// Every branch gives the identity at the amount that means no change (0 for grayscale, sepia,
// invert and hue-rotate, 1 for the others), so partial amounts blend from there. Results may leave
// 0..1; apply_matrix clamps them.
ColorMatrix matrix_for(const FilterOp& op) {
  float a = op.amount;
  switch (op.kind) {
    case FilterOp::Kind::grayscale: {
      // k is the share of the original colour kept: amount 0 gives k = 1 and the identity, amount
      // 1 gives k = 0 and three equal rows, so R, G and B come out the same.
      float k = 1 - std::clamp(a, 0.0f, 1.0f);
      return {{{0.2126f + 0.7874f * k, 0.7152f - 0.7152f * k, 0.0722f - 0.0722f * k, 0},
               {0.2126f - 0.2126f * k, 0.7152f + 0.2848f * k, 0.0722f - 0.0722f * k, 0},
               {0.2126f - 0.2126f * k, 0.7152f - 0.7152f * k, 0.0722f + 0.9278f * k, 0}}};
    }
    case FilterOp::Kind::sepia: {
      float k = 1 - std::clamp(a, 0.0f, 1.0f);
      return {{{0.393f + 0.607f * k, 0.769f - 0.769f * k, 0.189f - 0.189f * k, 0},
               {0.349f - 0.349f * k, 0.686f + 0.314f * k, 0.168f - 0.168f * k, 0},
               {0.272f - 0.272f * k, 0.534f - 0.534f * k, 0.131f + 0.869f * k, 0}}};
    }
    case FilterOp::Kind::saturate: {
      // Not capped at 1: a larger amount makes the off-diagonal factors negative and pushes the
      // channels further apart.
      float s = std::max(a, 0.0f);
      return {{{0.213f + 0.787f * s, 0.715f - 0.715f * s, 0.072f - 0.072f * s, 0},
               {0.213f - 0.213f * s, 0.715f + 0.285f * s, 0.072f - 0.072f * s, 0},
               {0.213f - 0.213f * s, 0.715f - 0.715f * s, 0.072f + 0.928f * s, 0}}};
    }
    case FilterOp::Kind::hue_rotate: {
      // Whole turns are dropped in degrees first, so a huge angle keeps its precision as a float
      // in radians.
      float rad = static_cast<float>(std::fmod(a, 360.0f) * M_PI / 180);
      float c = std::cos(rad), s = std::sin(rad);
      return {{{0.213f + c * 0.787f - s * 0.213f, 0.715f - c * 0.715f - s * 0.715f,
                0.072f - c * 0.072f + s * 0.928f, 0},
               {0.213f - c * 0.213f + s * 0.143f, 0.715f + c * 0.285f + s * 0.140f,
                0.072f - c * 0.072f - s * 0.283f, 0},
               {0.213f - c * 0.213f - s * 0.787f, 0.715f - c * 0.715f + s * 0.715f,
                0.072f + c * 0.928f + s * 0.072f, 0}}};
    }
    case FilterOp::Kind::brightness: {
      float b = std::max(a, 0.0f);
      return {{{b, 0, 0, 0}, {0, b, 0, 0}, {0, 0, b, 0}}};
    }
    case FilterOp::Kind::contrast: {
      float c = std::max(a, 0.0f);
      // The offset holds mid-grey still: with c = 2, o is -0.5, so 0.5 stays 0.5 while 0.75
      // becomes 1.
      float o = 0.5f - 0.5f * c;
      return {{{c, 0, 0, o}, {0, c, 0, o}, {0, 0, c, o}}};
    }
    case FilterOp::Kind::invert: {
      float k = std::clamp(a, 0.0f, 1.0f);
      return {{{1 - 2 * k, 0, 0, k}, {0, 1 - 2 * k, 0, k}, {0, 0, 1 - 2 * k, k}}};
    }
    default:
      return identity();
  }
}

struct Pixels {
  std::uint8_t* data;
  int width, height, stride;
  std::uint32_t& at(int x, int y) const {
    return *reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride + x * 4);
  }
};

// Works on straight colour, because the offsets and the clamp would be wrong on premultiplied
// values: each channel is divided by alpha, mapped, then multiplied back. Alpha itself never
// changes.
void apply_matrix(const Pixels& p, const ColorMatrix& m) {
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      std::uint32_t& px = p.at(x, y);
      std::uint32_t a = px >> 24;
      // A clear pixel has no colour to recover, and dividing by its alpha would be a division by
      // zero.
      if (a == 0) continue;
      float alpha = a / 255.0f;
      float in[3] = {((px >> 16) & 0xFF) / 255.0f / alpha, ((px >> 8) & 0xFF) / 255.0f / alpha,
                     (px & 0xFF) / 255.0f / alpha};
      std::uint32_t out[3];
      for (int c = 0; c < 3; ++c) {
        float v = m[c][0] * in[0] + m[c][1] * in[1] + m[c][2] * in[2] + m[c][3];
        // Clamping before the multiplication keeps each channel at or below alpha, as
        // premultiplied pixels need: red 64 at alpha 128 is 0.5, brightness 3 makes it 1.5,
        // clamped to 1, stored as 128.
        out[c] = static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * alpha * 255 + 0.5f);
      }
      px = a << 24 | out[0] << 16 | out[1] << 8 | out[2];
    }
  }
}

void apply_opacity(const Pixels& p, float amount) {
  // Fixed point with 256 as one, so full opacity leaves pixels exactly as they were; 0.5 gives
  // 128, which takes 255 to 127.
  std::uint32_t k = static_cast<std::uint32_t>(std::clamp(amount, 0.0f, 1.0f) * 256 + 0.5f);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      std::uint32_t& px = p.at(x, y);
      if (px == 0) continue;
      // Two channels are scaled in one multiplication, each with 16 bits of room; 255 * 256 still
      // fits, so neither spills into the other.
      std::uint32_t rb = ((px & 0x00FF00FF) * k >> 8) & 0x00FF00FF;
      // Alpha and green were moved down 8 bits beforehand, so their products already stand in the
      // right place.
      std::uint32_t ag = (((px >> 8) & 0x00FF00FF) * k) & 0xFF00FF00;
      px = ag | rb;
    }
  }
}

void apply_drop_shadow(const Pixels& p, const FilterOp& op, const cairo_matrix_t& ctm, double scale) {
  if (op.color.a == 0) return;
  double dx = op.offset_x, dy = op.offset_y;
  // Only the linear part of the matrix applies to an offset; its translation must not move the
  // shadow.
  cairo_matrix_transform_distance(&ctm, &dx, &dy);
  // Clamped before rounding, so that the int conversion and the subtractions below can't overflow.
  int ox = static_cast<int>(std::lround(std::clamp(dx, -1e5, 1e5)));
  int oy = static_cast<int>(std::lround(std::clamp(dy, -1e5, 1e5)));
  // The shifted alpha is copied out first, since the group is overwritten in place below. Where
  // the source falls outside the group the mask stays 0.
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(p.width) * p.height, 0);
  for (int y = 0; y < p.height; ++y) {
    int sy = y - oy;
    if (sy < 0 || sy >= p.height) continue;
    for (int x = 0; x < p.width; ++x) {
      int sx = x - ox;
      if (sx >= 0 && sx < p.width) mask[static_cast<std::size_t>(y) * p.width + x] = p.at(sx, sy) >> 24;
    }
  }
  float sigma = static_cast<float>(std::max(0.0f, op.amount) * scale);
  box_blur(mask.data(), p.width, p.height, p.width, 1, sigma);
  float ca = op.color.a / 255.0f;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      std::uint32_t m = mask[static_cast<std::size_t>(y) * p.width + x];
      if (m == 0) continue;
      std::uint32_t& px = p.at(x, y);
      float cover = m / 255.0f * ca;
      float under = 1 - (px >> 24) / 255.0f;  // the shadow goes beneath the group
      auto mix = [&](std::uint32_t channel, int shift, float value) {
        // Adds the premultiplied shadow only where the group lets it through: over alpha 128, a
        // full opaque shadow adds 127 and makes 255. The cap stops rounding from carrying into the
        // next channel.
        return std::min<std::uint32_t>(255, channel + static_cast<std::uint32_t>(value * under + 0.5f))
               << shift;
      };
      px = mix(px >> 24, 24, cover * 255) | mix((px >> 16) & 0xFF, 16, op.color.r * cover) |
           mix((px >> 8) & 0xFF, 8, op.color.g * cover) | mix(px & 0xFF, 0, op.color.b * cover);
    }
  }
}

}  // namespace

// Changes the group in place, each op working on the result of the one before, so their order
// matters. Any surface but an ARGB32 image is left as it is; `mirror_edges` affects only the blur
// op.
void apply_filters(cairo_surface_t* group, const std::vector<FilterOp>& ops, const cairo_matrix_t& ctm,
                   bool mirror_edges) {
  if (ops.empty() || cairo_surface_get_type(group) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(group) != CAIRO_FORMAT_ARGB32) {
    return;
  }
  // cairo needs pending drawing finished before its pixels are touched directly, and the
  // mark_dirty at the end tells it they changed.
  cairo_surface_flush(group);
  Pixels p{cairo_image_surface_get_data(group), cairo_image_surface_get_width(group),
           cairo_image_surface_get_height(group), cairo_image_surface_get_stride(group)};
  if (!p.data) return;
  // One scale for lengths without a direction, the square root of the area scale: 2 by 8 gives 4,
  // and a pure rotation gives 1.
  double scale = std::sqrt(std::abs(ctm.xx * ctm.yy - ctm.xy * ctm.yx));
  for (const FilterOp& op : ops) {
    switch (op.kind) {
      case FilterOp::Kind::blur: {
        float sigma = static_cast<float>(std::max(0.0f, op.amount) * scale);
        if (mirror_edges) {
          box_blur_mirrored(p.data, p.width, p.height, p.stride, sigma);
        } else {
          box_blur(p.data, p.width, p.height, p.stride, 4, sigma);
        }
        break;
      }
      case FilterOp::Kind::opacity:
        apply_opacity(p, op.amount);
        break;
      case FilterOp::Kind::drop_shadow:
        apply_drop_shadow(p, op, ctm, scale);
        break;
      default:
        apply_matrix(p, matrix_for(op));
    }
  }
  cairo_surface_mark_dirty(group);
}

}  // namespace htmldraw::paint::internal
