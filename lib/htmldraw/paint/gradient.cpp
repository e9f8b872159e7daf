// Gradients worked out pixel by pixel (cairo has no conic gradient, and browsers mix colour stops in
// premultiplied sRGB): straight into the canvas where it is a plain image under a whole-pixel map,
// else into an image of their own that cairo paints (repeated when asked) through the clip.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "htmldraw/paint/cairo_handles.h"
#include "htmldraw/paint/effects.h"
#include "htmldraw/paint/key_builder.h"
#include "htmldraw/paint/shapes.h"
#include "htmldraw/paint/vector_clones.h"

namespace htmldraw::paint::internal {
namespace {

constexpr int kTableSize = 4096;

struct Premultiplied {
  float r, g, b, a;
};

Premultiplied premultiply(const Color& c) {
  float a = c.a / 255.0f;
  return {c.r * a, c.g * a, c.b * a, c.a * 1.0f};
}

std::uint32_t pack(const Premultiplied& p) {
  auto byte = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
  return byte(p.a) << 24 | byte(p.r) << 16 | byte(p.g) << 8 | byte(p.b);
}

Premultiplied mix(const Premultiplied& x, const Premultiplied& y, float t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// The colours along the gradient line from the first stop to the last, as cairo's pixels.
class ColorTable {
 public:
  explicit ColorTable(const Gradient& g) : repeating_(g.repeating) {
    const auto& stops = g.stops;
    first_ = stops.front().position;
    last_ = stops.back().position;
    before_ = pack(premultiply(stops.front().color));
    after_ = pack(premultiply(stops.back().color));
    if (!(last_ > first_)) {
      // A repeating gradient of no length shows its average colour: the stops weigh the same then.
      if (repeating_) {
        Premultiplied sum{0, 0, 0, 0};
        for (const auto& s : stops) {
          auto p = premultiply(s.color);
          sum = {sum.r + p.r, sum.g + p.g, sum.b + p.b, sum.a + p.a};
        }
        float n = static_cast<float>(stops.size());
        before_ = after_ = pack({sum.r / n, sum.g / n, sum.b / n, sum.a / n});
      }
      degenerate_ = true;
      return;
    }
    scale_ = (kTableSize - 1) / (last_ - first_);
    std::size_t segment = 0;
    for (int i = 0; i < kTableSize; ++i) {
      float t = first_ + (last_ - first_) * i / (kTableSize - 1);
      while (segment + 2 < stops.size() && t > stops[segment + 1].position) ++segment;
      const auto& s0 = stops[segment];
      const auto& s1 = stops[std::min(segment + 1, stops.size() - 1)];
      float span = s1.position - s0.position;
      float f = span > 0 ? std::clamp((t - s0.position) / span, 0.0f, 1.0f) : (t < s0.position ? 0.0f : 1.0f);
      if (!std::isnan(s0.hint) && span > 0) {
        // A hint at h of the way bends the mix so that it is half way there: f^(ln ½ / ln h).
        float h = std::clamp((s0.hint - s0.position) / span, 0.0f, 1.0f);
        if (h <= 0)
          f = 1;
        else if (h >= 1)
          f = f >= 1 ? 1 : 0;
        else
          f = std::pow(f, std::log(0.5f) / std::log(h));
      }
      table_[i + 1] = pack(mix(premultiply(s0.color), premultiply(s1.color), f));
    }
    table_[0] = before_;
    table_[kTableSize + 1] = after_;
  }

  std::uint32_t at(float t) const {
    if (!(t == t)) return before_;  // NaN
    if (degenerate_) return t < first_ ? before_ : after_;
    float u = (t - first_) * scale_;  // 0 at the first stop, kTableSize - 1 at the last
    if (repeating_) u -= std::floor(u / (kTableSize - 1)) * (kTableSize - 1);
    // Entry 0 is the colour before the first stop, the last entry the one after the last stop.
    return table_[static_cast<int>(std::clamp(u + 1.5f, 0.0f, kTableSize + 1.0f))];
  }

  // What a lookup many pixels at once needs: a table that neither repeats nor has no length.
  bool plain() const { return !repeating_ && !degenerate_; }
  float first() const { return first_; }
  float scale() const { return scale_; }
  const std::uint32_t* entries() const { return table_.data(); }

 private:
  bool repeating_;
  bool degenerate_ = false;
  float first_ = 0, last_ = 0, scale_ = 0;
  std::uint32_t before_ = 0, after_ = 0;
  std::array<std::uint32_t, kTableSize + 2> table_{};
};

// √v for v ≥ 0, without the library's error handling (v is a sum of squares here).
float root(float v) {
#if defined(__SSE__)
  return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v)));
#else
  return std::sqrt(v);
#endif
}

// atan2(y, x) to within about 1e-5 rad (a minimax polynomial for atan on [0, 1]), much cheaper than
// the library's: conic gradients need one a pixel, and their colour table is far coarser.
float fast_atan2(float y, float x) {
  float ax = std::abs(x), ay = std::abs(y);
  float big = std::max(ax, ay), small = std::min(ax, ay);
  if (big == 0) return 0;
  float q = small / big, q2 = q * q;
  float a = q * (0.99997726f +
                 q2 * (-0.33262347f +
                       q2 * (0.19354346f + q2 * (-0.11643287f + q2 * (0.05265332f + q2 * -0.01172120f)))));
  if (ay > ax) a = static_cast<float>(M_PI / 2) - a;
  if (x < 0) a = static_cast<float>(M_PI) - a;
  return y < 0 ? -a : a;
}

#if defined(__x86_64__)
// The radial row of fill_row eight pixels at a time, the same float operations in the same order (no
// fused multiply-add), so each pixel is the one the plain loop gives. A plain table only; eight pixels
// where any is NaN go the plain way, which gives NaN its own colour.
__attribute__((target("avx2"))) int radial_row_avx2(std::uint32_t* row, int count, float u0, float du,
                                                    float v2, const ColorTable& table) {
  const __m256 first = _mm256_set1_ps(table.first()), scale = _mm256_set1_ps(table.scale());
  const __m256 half = _mm256_set1_ps(1.5f), zero = _mm256_setzero_ps();
  const __m256 top = _mm256_set1_ps(kTableSize + 1.0f);
  const __m256 vu0 = _mm256_set1_ps(u0), vdu = _mm256_set1_ps(du), vv2 = _mm256_set1_ps(v2);
  const auto* entries = reinterpret_cast<const int*>(table.entries());
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256 index = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(i), lanes));
    __m256 u = _mm256_add_ps(vu0, _mm256_mul_ps(vdu, index));
    __m256 t = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(u, u), vv2));
    if (_mm256_movemask_ps(_mm256_cmp_ps(t, t, _CMP_UNORD_Q))) break;
    __m256 at = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(t, first), scale), half);
    at = _mm256_min_ps(_mm256_max_ps(at, zero), top);
    __m256i colours = _mm256_i32gather_epi32(entries, _mm256_cvttps_epi32(at), 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), colours);
  }
  return i;
}

bool has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// Fills one row of the tile image: pixel i stands for the tile point (x + i·dx, y). Linear gradients
// step along the line; the others work out each point.
void fill_row(std::uint32_t* row, int count, float x, float dx, float y, const Gradient& g,
              const ColorTable& table, float tile_width, bool in_gap) {
  if (in_gap) {
    std::fill(row, row + count, 0u);
    return;
  }
  // Pixels past the tile's width are the gap between repeated tiles.
  int inside = count;
  if (dx > 0 && tile_width < max_length)
    inside = std::clamp(static_cast<int>(std::ceil((tile_width - x) / dx)), 0, count);
  std::fill(row + inside, row + count, 0u);
  switch (g.kind) {
    case GradientKind::linear: {
      float lx = g.x1 - g.x0, ly = g.y1 - g.y0;
      float length2 = lx * lx + ly * ly;
      if (!(length2 > 0)) {
        std::fill(row, row + inside, table.at(0));
        return;
      }
      float t = ((x - g.x0) * lx + (y - g.y0) * ly) / length2, dt = dx * lx / length2;
      for (int i = 0; i < inside; ++i) row[i] = table.at(t + dt * i);
      return;
    }
    case GradientKind::radial: {
      float to_u = 1 / std::max(g.rx, 1e-4f), to_v = 1 / std::max(g.ry, 1e-4f);
      float v = (y - g.cy) * to_v, v2 = v * v;
      float u0 = (x - g.cx) * to_u, du = dx * to_u;
      int i = 0;
#if defined(__x86_64__)
      if (table.plain() && has_avx2()) i = radial_row_avx2(row, inside, u0, du, v2, table);
#endif
      for (; i < inside; ++i) {
        float u = u0 + du * i;
        row[i] = table.at(root(u * u + v2));
      }
      return;
    }
    case GradientKind::conic: {
      constexpr float kTurn = static_cast<float>(2 * M_PI);
      for (int i = 0; i < inside; ++i) {
        float turn = (fast_atan2(x + dx * i - g.cx, g.cy - y) - g.start_angle) / kTurn;
        row[i] = table.at(turn - std::floor(turn));
      }
      return;
    }
  }
}

// Premultiplied "over" of a row of source pixels onto the target's: dst · (255 − a) / 255 + src, two
// channels at a time. No branch on alpha, so the loop vectorises: an opaque source (k = 0) gives the
// source exactly, and a clear one (k = 255, colour 0 as premultiplied) the target exactly.
HTMLDRAW_VECTOR_CLONES void blend_row(std::uint32_t* out, const std::uint32_t* row, int count) {
  for (int x = 0; x < count; ++x) {
    std::uint32_t src = row[x], dst = out[x], k = 255 - (src >> 24);
    std::uint32_t rb = (dst & 0x00FF00FF) * k + 0x00800080;
    rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    std::uint32_t ag = ((dst >> 8) & 0x00FF00FF) * k + 0x00800080;
    ag = (ag + ((ag >> 8) & 0x00FF00FF)) & 0xFF00FF00;
    out[x] = (ag | rb) + src;
  }
}

// Where a pixel centre falls in its tile along one axis: the offset into the tile, or nothing in a
// gap (or, not repeating, outside the tile).
struct TileAxis {
  double start, size, period;
  bool repeat;
  std::optional<double> locate(double centre) const {
    double local = centre - start;
    if (repeat) local -= std::floor(local / period) * period;
    if (local < 0 || local >= size) return std::nullopt;
    return local;
  }
};

// What a run of tile pixels does to the target's: blended over it, or (`clear`) written as blending
// them over transparent pixels gives, whatever the target held (a block of its own, not yet cleared).
struct Put {
  bool clear = false;
  void run(std::uint32_t* out, const std::uint32_t* row, long count) const {
    if (clear) {
      std::copy_n(row, count, out);  // over transparent, a premultiplied pixel is itself
    } else {
      blend_row(out, row, static_cast<int>(count));
    }
  }
  void gap(std::uint32_t* out, long count) const {
    if (clear) std::fill_n(out, count, 0u);
  }
};

// Blends the tiles over the pixels [left, right) × [top, bottom) of an ARGB32 buffer whose pixel
// (x, y) is the user point (x − tx, y − ty); each pixel takes the colour at its centre.
void render_region(std::uint8_t* data, int stride, long left, long top, long right, long bottom, double tx,
                   double ty, const TileAxis& ax, const TileAxis& ay, const Gradient& g,
                   const ColorTable& table, Put put = {}) {
  std::vector<std::uint32_t> row;
  // A linear gradient's colour at (x, y) of the tile is the one at (x + y·r, 0), r = dt/dy ÷ dt/dx:
  // one long line of colours serves every row, each read from its own offset (to the nearest px).
  std::vector<std::uint32_t> line;
  double ratio = 0, line_start = 0;
  if (g.kind == GradientKind::linear) {
    double lx = g.x1 - g.x0, ly = g.y1 - g.y0;
    if (std::abs(lx) > 1e-6 * std::abs(ly) && lx * lx + ly * ly > 0) {
      ratio = ly / lx;
      double reach = ay.size * ratio;
      double from = std::min(0.0, reach) - 2, to = ax.size + std::max(0.0, reach) + 2;
      if (to - from <= 8 * (ax.size + ay.size) + 4096) {
        line_start = std::floor(from);
        line.resize(static_cast<std::size_t>(std::ceil(to - line_start)));
        fill_row(line.data(), static_cast<int>(line.size()), static_cast<float>(line_start + 0.5), 1, 0, g,
                 table, max_length, false);
      }
    }
  }
  for (long y = top; y < bottom; ++y) {
    auto* out = reinterpret_cast<std::uint32_t*>(data + y * stride);
    auto ly = ay.locate(y - ty + 0.5);
    if (!ly) {
      put.gap(out + left, right - left);
      continue;
    }
    // Along the row, one run of pixels a tile.
    for (long x = left; x < right;) {
      double centre = x - tx + 0.5;
      auto lx = ax.locate(centre);
      if (!lx) {
        // In a gap or outside the tile: on to the next tile's first pixel centre.
        double local = centre - ax.start;
        if (!ax.repeat && local >= 0) {  // past the only tile
          put.gap(out + x, right - x);
          break;
        }
        double next = ax.repeat ? (std::floor(local / ax.period) + 1) * ax.period : 0;
        const long skip = std::clamp(static_cast<long>(std::ceil(next - local)), 1L, right - x);
        put.gap(out + x, skip);
        x += skip;
        continue;
      }
      long count = std::max(1L, std::min(right - x, static_cast<long>(std::ceil(ax.size - *lx))));
      if (!line.empty()) {
        long at = std::lround(*lx + *ly * ratio - line_start - 0.5);  // entry k is at line_start + k + ½
        at = std::clamp(at, 0L, static_cast<long>(line.size()) - count);
        if (at >= 0) {
          put.run(out + x, line.data() + at, count);
          x += count;
          continue;
        }
      }
      row.resize(count);
      fill_row(row.data(), static_cast<int>(count), static_cast<float>(*lx), 1, static_cast<float>(*ly), g,
               table, static_cast<float>(ax.size), false);
      put.run(out + x, row.data(), count);
      x += count;
    }
  }
}

// The colours of a radial or conic gradient over [left, right) × [top, bottom), as render_region gives
// them over clear pixels, kept in `cache`: they cost a square root or an arctangent a pixel, blending
// them again only a few operations. None for a linear gradient, without a cache, or the first time they
// are asked for: a page drawn once has them drawn straight in.
std::shared_ptr<const CachedPixels> kept_colours(long left, long top, long right, long bottom, double tx,
                                                 double ty, const TileAxis& ax, const TileAxis& ay,
                                                 const Gradient& g, const ColorTable& table,
                                                 RasterCache* cache) {
  if (!cache || g.kind == GradientKind::linear || right <= left || bottom <= top) return nullptr;
  KeyBuilder k('g');
  k.add(g.kind).add(g.repeating).add(g.stops.size());
  for (const GradientStop& stop : g.stops) {
    k.add(stop.position).add(stop.hint).add(stop.color);
  }
  for (float v : {g.x0, g.y0, g.x1, g.y1, g.cx, g.cy, g.rx, g.ry, g.start_angle}) k.add(v);
  for (const TileAxis* axis : {&ax, &ay})
    k.add(axis->start).add(axis->size).add(axis->period).add(axis->repeat);
  k.add(left).add(top).add(right).add(bottom).add(tx).add(ty);
  std::string key = k.take();
  auto kept = cache->find(key);
  // Drawn straight in the first time: the same colours, without a block filled and blended again.
  if (!kept && !cache->asked_before(key)) return nullptr;
  const int width = static_cast<int>(right - left), height = static_cast<int>(bottom - top);
  if (!kept) {
    auto pixels = std::make_shared<CachedPixels>();
    pixels->width = width;
    pixels->height = height;
    pixels->stride = width * 4;
    // Every pixel is written, so the block isn't cleared first.
    pixels->bytes.resize(static_cast<std::size_t>(pixels->stride) * height);
    render_region(pixels->bytes.data(), pixels->stride, 0, 0, width, height, tx - left, ty - top, ax, ay, g,
                  table, Put{true});
    kept = pixels;
    cache->store(std::move(key), std::move(pixels));
  }
  return kept;
}

// render_region through kept_colours where it keeps them. Rendered over clear pixels, the colours are
// unchanged, so blending them later is the same as rendering.
void render_region_kept(std::uint8_t* data, int stride, long left, long top, long right, long bottom,
                        double tx, double ty, const TileAxis& ax, const TileAxis& ay, const Gradient& g,
                        const ColorTable& table, RasterCache* cache) {
  const auto kept = kept_colours(left, top, right, bottom, tx, ty, ax, ay, g, table, cache);
  if (!kept) {
    render_region(data, stride, left, top, right, bottom, tx, ty, ax, ay, g, table);
    return;
  }
  for (int y = 0; y < kept->height; ++y) {
    auto* out = reinterpret_cast<std::uint32_t*>(data + (top + y) * stride) + left;
    blend_row(out,
              reinterpret_cast<const std::uint32_t*>(kept->bytes.data() +
                                                     static_cast<std::size_t>(y) * kept->stride),
              kept->width);
  }
}

// Writes the gradient straight into the target's pixels, when the target is an image, the map moves
// by whole pixels only and the clip is whole-pixel rectangles: no tile image and no second pass over
// it. Tiles are sampled at pixel centres.
bool fill_directly(cairo_t* cr, const TileAxis& ax, const TileAxis& ay, const Gradient& g,
                   const ColorTable& table, RasterCache* cache) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (!only_moves(m)) return false;
  const auto image = image_target(cr);
  if (!image) return false;
  cairo_surface_t* target = image->surface;
  double tx = m.x0 + image->x_offset, ty = m.y0 + image->y_offset;  // user px to the target's pixels
  if (!on_whole_px(tx) || !on_whole_px(ty)) return false;
  cairo_rectangle_list_t* rects = cairo_copy_clip_rectangle_list(cr);
  bool usable = rects->status == CAIRO_STATUS_SUCCESS;
  for (int i = 0; usable && i < rects->num_rectangles; ++i) {
    const auto& r = rects->rectangles[i];
    usable = on_whole_px(r.x) && on_whole_px(r.y) && on_whole_px(r.width) && on_whole_px(r.height);
  }
  if (!usable) {
    cairo_rectangle_list_destroy(rects);
    return false;
  }
  cairo_surface_flush(target);
  auto* data = cairo_image_surface_get_data(target);
  int stride = cairo_image_surface_get_stride(target);
  long surface_width = cairo_image_surface_get_width(target),
       surface_height = cairo_image_surface_get_height(target);
  for (int i = 0; i < rects->num_rectangles; ++i) {
    const auto& r = rects->rectangles[i];
    // In target pixels, cut to the surface.
    long left = std::max(std::lround(r.x + tx), 0L), top = std::max(std::lround(r.y + ty), 0L);
    long right = std::min(std::lround(r.x + r.width + tx), surface_width);
    long bottom = std::min(std::lround(r.y + r.height + ty), surface_height);
    render_region_kept(data, stride, left, top, right, bottom, tx, ty, ax, ay, g, table, cache);
  }
  cairo_rectangle_list_destroy(rects);
  cairo_surface_mark_dirty(target);
  return true;
}

}  // namespace

namespace {

// Paints the part of the fill inside `part` (and the clip in force).
void paint_part(cairo_t* cr, const FillGradient& item, const Rect& part, const Rect* tile,
                const ColorTable& colors, std::int64_t max_pixels, RasterCache* cache) {
  if (part.width <= 0 || part.height <= 0) return;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, part.x, part.y, part.width, part.height);
  cairo_clip(cr);
  double vx0, vy0, vx1, vy1;  // what can show, in user px
  cairo_clip_extents(cr, &vx0, &vy0, &vx1, &vy1);
  if (vx1 <= vx0 || vy1 <= vy0) {
    cairo_restore(cr);
    return;
  }
  // One tile that covers all that shows repeats nothing.
  bool covers =
      tile->x <= vx0 && tile->y <= vy0 && tile->x + tile->width >= vx1 && tile->y + tile->height >= vy1;
  bool repeat_x = item.repeat_x && !covers, repeat_y = item.repeat_y && !covers;
  {
    double gx = repeat_x ? std::clamp(item.gap_x, 0.0f, max_length) : 0;
    double gy = repeat_y ? std::clamp(item.gap_y, 0.0f, max_length) : 0;
    TileAxis ax{tile->x, tile->width, tile->width + gx, repeat_x};
    TileAxis ay{tile->y, tile->height, tile->height + gy, repeat_y};
    // Tiles much smaller than a pixel are left to cairo's sampling.
    bool coarse = (!repeat_x || tile->width >= 1) && (!repeat_y || tile->height >= 1);
    // Repeated tiles that start or repeat between pixels are drawn as browsers draw them: each one an
    // image, resampled where it falls (below), not sampled sharp at the pixel centres.
    bool on_grid = (!repeat_x || (on_whole_px(tile->x) && on_whole_px(tile->width + gx))) &&
                   (!repeat_y || (on_whole_px(tile->y) && on_whole_px(tile->height + gy)));
    coarse = coarse && on_grid;
    if (coarse && fill_directly(cr, ax, ay, item.gradient, colors, cache)) {
      cairo_restore(cr);
      return;
    }
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    if (coarse && moves_by_whole_pixels(ctm)) {
      // A clip with curves: the pixels that can show go into an image of their own, painted through it.
      long left = std::lround(std::floor(vx0)), top = std::lround(std::floor(vy0));
      long width = std::lround(std::ceil(vx1)) - left, height = std::lround(std::ceil(vy1)) - top;
      // Kept colours are the region's pixels as they are: painted from where the cache holds them
      // (cairo only reads a source), no image of their own made and filled each frame.
      if (const auto kept =
              kept_colours(0, 0, width, height, -left, -top, ax, ay, item.gradient, colors, cache)) {
        std::unique_ptr<cairo_surface_t, CairoDeleter> region(cairo_image_surface_create_for_data(
            const_cast<std::uint8_t*>(kept->bytes.data()), CAIRO_FORMAT_ARGB32, kept->width, kept->height,
            kept->stride));
        if (cairo_surface_status(region.get()) == CAIRO_STATUS_SUCCESS) {
          cairo_set_source_surface(cr, region.get(), left, top);
          cairo_paint(cr);
        }
        // The source goes with the clip, before the cache's pixels can.
        cairo_restore(cr);
        return;
      }
      std::unique_ptr<cairo_surface_t, CairoDeleter> region(
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
      if (cairo_surface_status(region.get()) == CAIRO_STATUS_SUCCESS) {
        render_region(cairo_image_surface_get_data(region.get()),
                      cairo_image_surface_get_stride(region.get()), 0, 0, width, height, -left, -top, ax, ay,
                      item.gradient, colors);
        cairo_surface_mark_dirty(region.get());
        cairo_set_source_surface(cr, region.get(), left, top);
        cairo_paint(cr);
      }
      cairo_restore(cr);
      return;
    }
  }
  float gap_x = repeat_x ? std::clamp(item.gap_x, 0.0f, max_length) : 0;
  float gap_y = repeat_y ? std::clamp(item.gap_y, 0.0f, max_length) : 0;
  // Along a repeating axis the image is one tile and its gap; along the others, only the part of
  // the tile that can show.
  double x0 = repeat_x ? tile->x : std::max<double>(tile->x, vx0);
  double x1 = repeat_x ? tile->x + tile->width + gap_x : std::min<double>(tile->x + tile->width, vx1);
  double y0 = repeat_y ? tile->y : std::max<double>(tile->y, vy0);
  double y1 = repeat_y ? tile->y + tile->height + gap_y : std::min<double>(tile->y + tile->height, vy1);
  if (x1 <= x0 || y1 <= y0) {
    cairo_restore(cr);
    return;
  }
  if (!repeat_x) x0 = std::floor(x0), x1 = std::ceil(x1);
  if (!repeat_y) y0 = std::floor(y0), y1 = std::ceil(y1);
  // One image px a user px, fewer when that would be more than the canvas holds.
  double scale = 1;
  double want = (x1 - x0) * (y1 - y0);
  if (want > static_cast<double>(max_pixels)) scale = std::sqrt(static_cast<double>(max_pixels) / want);
  // A repeated tile's image has whole pixels enough to hold it, the tile stretched to fill them.
  auto pixels = [&](double length, bool repeat) {
    double v = length * scale;
    return std::max(1, static_cast<int>(repeat && scale == 1 ? std::ceil(v - 1e-4) : std::lround(v)));
  };
  int width = pixels(x1 - x0, repeat_x), height = pixels(y1 - y0, repeat_y);
  double sx = width / (x1 - x0), sy = height / (y1 - y0);

  std::unique_ptr<cairo_surface_t, CairoDeleter> image(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) {
    cairo_restore(cr);
    return;
  }
  auto* data = cairo_image_surface_get_data(image.get());
  int stride = cairo_image_surface_get_stride(image.get());
  float first_x = static_cast<float>(x0 + 0.5 / sx - tile->x), step_x = static_cast<float>(1 / sx);
  for (int j = 0; j < height; ++j) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(j) * stride);
    float y = static_cast<float>(y0 + (j + 0.5) / sy - tile->y);
    fill_row(row, width, first_x, step_x, y, item.gradient, colors, tile->width, y >= tile->height);
  }
  cairo_surface_mark_dirty(image.get());

  std::unique_ptr<cairo_pattern_t, CairoDeleter> pattern(cairo_pattern_create_for_surface(image.get()));
  cairo_matrix_t to_image;
  cairo_matrix_init_scale(&to_image, sx, sy);
  cairo_matrix_translate(&to_image, -x0, -y0);
  cairo_pattern_set_matrix(pattern.get(), &to_image);
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  bool exact = sx == 1 && sy == 1 && on_whole_px(x0) && on_whole_px(y0) && moves_by_whole_pixels(ctm);
  cairo_pattern_set_filter(pattern.get(), exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(pattern.get(), repeat_x || repeat_y ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_NONE);
  // Repeating along one axis only: the other axis keeps to the tile's band.
  cairo_new_path(cr);
  double band_x = repeat_x ? vx0 : tile->x, band_y = repeat_y ? vy0 : tile->y;
  cairo_rectangle(cr, band_x, band_y, repeat_x ? vx1 - vx0 : tile->width,
                  repeat_y ? vy1 - vy0 : tile->height);
  cairo_clip(cr);
  cairo_set_source(cr, pattern.get());
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

void fill_gradient(cairo_t* cr, const FillGradient& item, std::int64_t max_pixels, RasterCache* cache) {
  auto area = drawable(item.area);
  auto tile = drawable(item.tile);
  if (!area || !tile || item.gradient.stops.empty() || tile->width <= 0 || tile->height <= 0) return;
  auto colors = std::make_unique<ColorTable>(item.gradient);
  const Gradient& g = item.gradient;
  bool one_tile = !(item.repeat_x || item.repeat_y) || (tile->x <= area->x && tile->y <= area->y &&
                                                        tile->x + tile->width >= area->x + area->width &&
                                                        tile->y + tile->height >= area->y + area->height);
  if (g.kind == GradientKind::radial && !g.repeating && g.stops.back().color.a == 0 && one_tile) {
    // Past its last stop a radial gradient that fades out draws nothing: keep to the ellipse there.
    float reach = std::max(0.0f, g.stops.back().position) + 0.01f;
    float rx = g.rx * reach + 1, ry = g.ry * reach + 1;
    // Out to whole px, which keeps the fill on the fast way: what the bound takes in is transparent.
    float x0 = std::max(area->x, std::floor(tile->x + g.cx - rx)),
          y0 = std::max(area->y, std::floor(tile->y + g.cy - ry));
    float x1 = std::min(area->x + area->width, std::ceil(tile->x + g.cx + rx));
    float y1 = std::min(area->y + area->height, std::ceil(tile->y + g.cy + ry));
    if (!(x1 > x0 && y1 > y0)) return;
    if (!has_radii(item.radii)) {
      paint_part(cr, item, {x0, y0, x1 - x0, y1 - y0}, &*tile, *colors, max_pixels, cache);
      return;
    }
  }
  RoundedRect shape = fit_radii({*area, item.radii});
  if (!has_radii(shape.radii)) {
    paint_part(cr, item, *area, &*tile, *colors, max_pixels, cache);
    return;
  }
  // The shape's middle is drawn as plain rectangles (the fast way); only the corners are clipped to
  // the curves. The cuts fall on whole px so that the parts meet without seams.
  const CornerRadii& r = shape.radii;
  const Rect& a = *area;
  double top = std::ceil(a.y + std::max(r.top_left.y, r.top_right.y));
  double bottom = std::floor(a.y + a.height - std::max(r.bottom_left.y, r.bottom_right.y));
  double left = std::ceil(a.x + std::max(r.top_left.x, r.bottom_left.x));
  double right = std::floor(a.x + a.width - std::max(r.top_right.x, r.bottom_right.x));
  // Under a map that scales or turns, parts drawn through tile images would meet with seams where
  // each image's filtered edge fades: the shape is then drawn as one part.
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  if (bottom <= top || right <= left || !moves_by_whole_pixels(ctm)) {
    cairo_save(cr);
    cairo_new_path(cr);
    add_rounded_rect(cr, shape);
    cairo_clip(cr);
    paint_part(cr, item, *area, &*tile, *colors, max_pixels, cache);
    cairo_restore(cr);
    return;
  }
  auto rect = [](double x0, double y0, double x1, double y1) {
    return Rect{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
                static_cast<float>(y1 - y0)};
  };
  double x0 = a.x, y0 = a.y, x1 = a.x + a.width, y1 = a.y + a.height;
  for (const Rect& inside :
       {rect(x0, top, x1, bottom), rect(left, y0, right, top), rect(left, bottom, right, y1)}) {
    paint_part(cr, item, inside, &*tile, *colors, max_pixels, cache);
  }
  cairo_save(cr);
  cairo_new_path(cr);
  add_rounded_rect(cr, shape);
  cairo_clip(cr);
  for (const Rect& corner : {rect(x0, y0, left, top), rect(right, y0, x1, top), rect(x0, bottom, left, y1),
                             rect(right, bottom, x1, y1)}) {
    paint_part(cr, item, corner, &*tile, *colors, max_pixels, cache);
  }
  cairo_restore(cr);
}

}  // namespace htmldraw::paint::internal
