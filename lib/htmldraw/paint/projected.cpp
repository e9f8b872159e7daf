// Drawing a layer through a projective map of the plane (a 3D transform flattened): each device pixel's
// centre is mapped back into the layer and sampled bilinearly, as the reference browser's compositor does.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "htmldraw/paint/cairo_handles.h"
#include "htmldraw/paint/effects.h"

namespace htmldraw::paint::internal {
namespace {

using Matrix3x3 = std::array<std::array<double, 3>, 3>;

// With points as columns (x, y, 1), the product applies q first and p after it, an order the
// callers below build on.
Matrix3x3 operator*(const Matrix3x3& p, const Matrix3x3& q) {
  Matrix3x3 out{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[r][c] = p[r][0] * q[0][c] + p[r][1] * q[1][c] + p[r][2] * q[2][c];
  }
  return out;
}

// The inverse itself, not only its adjugate: the sign of w tells which side of the viewer a point is on.
std::optional<Matrix3x3> inverse_3x3(const Matrix3x3& m) {
  // Taking the other rows and columns cyclically puts the sign into the cofactor: (0, 1) gives
  // m[1][2] * m[2][0] - m[1][0] * m[2][2], already negated.
  auto cofactor = [&](int r, int c) {
    int r0 = (r + 1) % 3, r1 = (r + 2) % 3, c0 = (c + 1) % 3, c1 = (c + 2) % 3;
    return m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0];
  };
  double det = m[0][0] * cofactor(0, 0) + m[0][1] * cofactor(0, 1) + m[0][2] * cofactor(0, 2);
  // A NaN would pass the comparison with 1e-12, so finiteness is tested as well.
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
  Matrix3x3 out{};
  for (int r = 0; r < 3; ++r) {
    // Row and column are swapped here because the inverse is the transposed cofactors over the
    // determinant.
    for (int c = 0; c < 3; ++c) out[r][c] = cofactor(c, r) / det;
  }
  return out;
}

struct LayerPixels {
  const std::uint8_t* data;
  int width, height, stride;
  std::uint32_t at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;  // transparent around the layer
    std::uint32_t v;
    std::memcpy(&v, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, 4);
    return v;
  }
};

// The premultiplied pixel at (u, v) of the layer, pixel centres at half px.
std::uint32_t sample_bilinear(const LayerPixels& p, double u, double v) {
  // After the shift, whole numbers are pixel centres: u = 2.5 becomes 2 and takes pixel 2 alone, u
  // = 3 becomes 2.5 and takes half each of pixels 2 and 3.
  u -= 0.5, v -= 0.5;
  // Floor, not a bare cast, which rounds towards zero: -0.8 must give pixel -1 with wx = 0.2, so
  // that the layer's edge fades into transparency.
  const double fx = std::floor(u), fy = std::floor(v);
  const int x = static_cast<int>(fx), y = static_cast<int>(fy);
  const double wx = u - fx, wy = v - fy;
  const std::uint32_t q[4] = {p.at(x, y), p.at(x + 1, y), p.at(x, y + 1), p.at(x + 1, y + 1)};
  const double w[4] = {(1 - wx) * (1 - wy), wx * (1 - wy), (1 - wx) * wy, wx * wy};
  std::uint32_t out = 0;
  // Each byte is blended alike, alpha included; this holds because the colours are premultiplied,
  // so transparent neighbours add no tint.
  for (int shift = 0; shift < 32; shift += 8) {
    double sum = 0;
    for (int k = 0; k < 4; ++k) sum += w[k] * ((q[k] >> shift) & 0xFF);
    out |= static_cast<std::uint32_t>(std::clamp(sum + 0.5, 0.0, 255.0)) << shift;
  }
  return out;
}

// Layer plane to device: the map first, then the context's matrix. The latter's last row is (0, 0,
// 1), so w comes from g, h and i alone.
Matrix3x3 device_map(const cairo_matrix_t& ctm, const PushTransform& map) {
  const Matrix& m = map.matrix;
  return Matrix3x3{{{ctm.xx, ctm.xy, ctm.x0}, {ctm.yx, ctm.yy, ctm.y0}, {0, 0, 1}}} *
         Matrix3x3{{{m.a, m.c, m.e}, {m.b, m.d, m.f}, {map.g, map.h, map.i}}};
}

}  // namespace

// The largest stretch, in device px per px, found at those corners of `area` that lie in front of
// the viewer. A plain doubling gives 2; results stop at 4, and 1 stands in when no corner is
// usable.
double projected_scale(const cairo_matrix_t& ctm, const PushTransform& map, const Rect& area) {
  const Matrix3x3 d = device_map(ctm, map);
  double most = 0;
  for (auto [x, y] : {std::pair{area.x, area.y},
                      {area.x + area.width, area.y},
                      {area.x, area.y + area.height},
                      {area.x + area.width, area.y + area.height}}) {
    const double w = d[2][0] * x + d[2][1] * y + d[2][2];
    if (!(w > 0)) continue;
    const double X = d[0][0] * x + d[0][1] * y + d[0][2], Y = d[1][0] * x + d[1][1] * y + d[1][2];
    // The derivatives of (X / w, Y / w) along x and along y.
    const double xx = (d[0][0] * w - X * d[2][0]) / (w * w), yx = (d[1][0] * w - Y * d[2][0]) / (w * w);
    const double xy = (d[0][1] * w - X * d[2][1]) / (w * w), yy = (d[1][1] * w - Y * d[2][1]) / (w * w);
    most = std::max({most, std::hypot(xx, yx), std::hypot(xy, yy)});
  }
  return std::isfinite(most) && most > 0 ? std::min(most, 4.0) : 1;
}

// Goes from device pixels back to the layer, so a magnified layer has no holes. `cr` must be the
// context the layer was pushed from, its matrix unchanged since then.
void draw_projected(cairo_t* cr, cairo_surface_t* layer, double x0, double y0, double scale,
                    const PushTransform& map) {
  cairo_surface_flush(layer);
  const LayerPixels source{cairo_image_surface_get_data(layer), cairo_image_surface_get_width(layer),
                           cairo_image_surface_get_height(layer), cairo_image_surface_get_stride(layer)};
  if (!source.data || source.width <= 0 || source.height <= 0) return;
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  // Undoes the layer's own scale and offset before mapping: with scale 2 and x0 = -1, layer pixel
  // 10 lies at 10 / 2 - 1 = 4 in the plane.
  const Matrix3x3 device =
      device_map(ctm, map) * Matrix3x3{{{1 / scale, 0, x0}, {0, 1 / scale, y0}, {0, 0, 1}}};
  auto back = inverse_3x3(device);
  if (!back) return;  // seen edge-on, or not a number: nothing shows

  // Where the layer can land: its corners' bounds when all are in front of the viewer, else all the clip.
  cairo_save(cr);
  cairo_identity_matrix(cr);
  double cx0, cy0, cx1, cy1;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  double lx0 = 1e300, ly0 = 1e300, lx1 = -1e300, ly1 = -1e300;
  bool in_front = true;
  for (auto [u, v] : {std::pair{0.0, 0.0},
                      {1.0 * source.width, 0.0},
                      {0.0, 1.0 * source.height},
                      {1.0 * source.width, 1.0 * source.height}}) {
    double w = device[2][0] * u + device[2][1] * v + device[2][2];
    // Dividing by such a w would give a mirrored or infinite point, so the corners no longer bound
    // the picture.
    if (!(w > 0)) {
      in_front = false;
      break;
    }
    double x = (device[0][0] * u + device[0][1] * v + device[0][2]) / w;
    double y = (device[1][0] * u + device[1][1] * v + device[1][2]) / w;
    lx0 = std::min(lx0, x), ly0 = std::min(ly0, y), lx1 = std::max(lx1, x), ly1 = std::max(ly1, y);
  }
  if (in_front)
    cx0 = std::max(cx0, lx0 - 1), cy0 = std::max(cy0, ly0 - 1), cx1 = std::min(cx1, lx1 + 1),
    cy1 = std::min(cy1, ly1 + 1);
  // Rounded outwards to whole pixels: 2.3 to 5.1 becomes bx = 2, bw = 4.
  const int bx = static_cast<int>(std::floor(cx0)), by = static_cast<int>(std::floor(cy0));
  const int bw = static_cast<int>(std::ceil(cx1)) - bx, bh = static_cast<int>(std::ceil(cy1)) - by;
  if (!(cx1 > cx0 && cy1 > cy0) || bw <= 0 || bh <= 0) {
    cairo_restore(cr);
    return;
  }
  // The image starts out transparent, so pixels skipped in the loop leave the target as it was.
  std::unique_ptr<cairo_surface_t, CairoDeleter> out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bw, bh));
  if (cairo_surface_status(out.get()) != CAIRO_STATUS_SUCCESS) {
    cairo_restore(cr);
    return;
  }
  std::uint8_t* data = cairo_image_surface_get_data(out.get());
  const int stride = cairo_image_surface_get_stride(out.get());
  const Matrix3x3& b = *back;
  for (int row = 0; row < bh; ++row) {
    auto* line = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
    const double y = by + row + 0.5;
    for (int col = 0; col < bw; ++col) {
      const double x = bx + col + 0.5;
      // This w is the reciprocal of the forward one, so it has the same sign.
      const double w = b[2][0] * x + b[2][1] * y + b[2][2];
      if (!(w > 0)) continue;  // behind the viewer
      const double u = (b[0][0] * x + b[0][1] * y + b[0][2]) / w,
                   v = (b[1][0] * x + b[1][1] * y + b[1][2]) / w;
      // Samples fade out half a px beyond the layer, so nothing visible is lost; the bound also
      // keeps huge values near the horizon away from the casts to int.
      if (!(u > -1 && v > -1 && u < source.width + 1 && v < source.height + 1)) continue;
      line[col] = sample_bilinear(source, u, v);
    }
  }
  cairo_surface_mark_dirty(out.get());
  // Under the identity matrix and at a whole offset, the pixels land one to one and aren't
  // resampled; the clip still trims them.
  cairo_set_source_surface(cr, out.get(), bx, by);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace htmldraw::paint::internal
