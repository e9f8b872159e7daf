// 4×4 matrices of the transform functions (CSS Transforms 2 §12), the perspective matrix, the back-face
// test and the flattening of a 3D transform to a projective map of the plane.
#include "htmldraw/page/transform_3d.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace htmldraw::page {
namespace {

// Turns CSS transform functions into matrices acting on column vectors, then reduces their product
// to what a flat painter needs. matrix4_of gives one matrix per function, operator* chains them
// and perspective_matrix adds the viewer's distance. back_facing needs the full matrix, since
// flatten drops the z row and column it depends on. Flattened maps are chained by compose, and
// mapped_bounds divides by w to find the area a rectangle covers. Nothing here keeps state between
// calls.
constexpr double kRadiansPerDegree = M_PI / 180;

// The determinant of the 3×3 matrix left when row `skip_row` and column `skip_column` are taken out.
double minor(const Matrix4& a, int skip_row, int skip_column) {
  // `i` and `j` count only the rows and columns kept, so they close the gap the skipped ones
  // leave. No sign is applied: a caller wanting the cofactor must add it.
  double v[3][3];
  for (int r = 0, i = 0; r < 4; ++r) {
    if (r == skip_row) continue;
    for (int c = 0, j = 0; c < 4; ++c) {
      if (c == skip_column) continue;
      v[i][j++] = a.m[r][c];
    }
    ++i;
  }
  return v[0][0] * (v[1][1] * v[2][2] - v[1][2] * v[2][1]) -
         v[0][1] * (v[1][0] * v[2][2] - v[1][2] * v[2][0]) +
         v[0][2] * (v[1][0] * v[2][1] - v[1][1] * v[2][0]);
}

// rotate3d(): the axis is normalised; a zero axis turns nothing.
Matrix4 rotation(double x, double y, double z, double degrees) {
  Matrix4 out;
  double length = std::sqrt(x * x + y * y + z * z);
  // The negated test also catches a NaN length, so a bad axis gives the identity rather than
  // spreading NaN through the matrix.
  if (!(length > 0) || !std::isfinite(length)) return out;
  x /= length, y /= length, z /= length;
  double half = degrees * kRadiansPerDegree / 2;
  // By the half-angle identities 2·sc is sin and 2·sq is 1 − cos of the full angle. For 90° about
  // z both are 0.5, so the rows start (0, −1, 0) and (1, 0, 0), which takes +x to +y.
  double sc = std::sin(half) * std::cos(half), sq = std::sin(half) * std::sin(half);
  auto& m = out.m;
  m[0] = {1 - 2 * (y * y + z * z) * sq, 2 * (x * y * sq - z * sc), 2 * (x * z * sq + y * sc), 0};
  m[1] = {2 * (x * y * sq + z * sc), 1 - 2 * (x * x + z * z) * sq, 2 * (y * z * sq - x * sc), 0};
  m[2] = {2 * (x * z * sq - y * sc), 2 * (y * z * sq + x * sc), 1 - 2 * (x * x + y * y) * sq, 0};
  return out;
}

}  // namespace

// `inner` acts on a point first, so the order matters: a list of functions multiplies left to
// right, its last function being the innermost.
Matrix4 operator*(const Matrix4& outer, const Matrix4& inner) {
  Matrix4 out;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += outer.m[r][k] * inner.m[k][c];
      out.m[r][c] = sum;
    }
  }
  return out;
}

Matrix4 translation(double x, double y, double z) {
  Matrix4 out;
  out.m[0][3] = x, out.m[1][3] = y, out.m[2][3] = z;
  return out;
}

bool is_3d(const style::TransformFunction& f) {
  using K = style::TransformFunction::Kind;
  // rotate3d and perspective count even when their values change nothing; translate and scale only
  // when their z part does something.
  switch (f.kind) {
    case K::translate:
      return f.z != 0;
    case K::scale:
      return f.values[2] != 1;
    case K::rotate3d:
    case K::matrix3d:
    case K::perspective:
      return true;
    default:
      return false;
  }
}

// `out` starts as the identity, so each case writes just the entries it changes, and a kind
// without a case leaves points where they are.
Matrix4 matrix4_of(const style::TransformFunction& f, float w, float h) {
  using K = style::TransformFunction::Kind;
  const float* v = f.values;
  Matrix4 out;
  auto& m = out.m;
  switch (f.kind) {
    case K::translate:
      return translation(f.x.resolve(w), f.y.resolve(h), f.z);
    case K::scale:
      m[0][0] = v[0], m[1][1] = v[1], m[2][2] = v[2];
      return out;
    case K::rotate:
      return rotation(0, 0, 1, v[0]);
    case K::rotate3d:
      return rotation(v[0], v[1], v[2], v[3]);
    case K::skew:
      m[0][1] = std::tan(v[0] * kRadiansPerDegree), m[1][0] = std::tan(v[1] * kRadiansPerDegree);
      return out;
    case K::matrix:
      // The six values come column by column: v[1] is the y that x contributes, hence row 1,
      // column 0, and v[4], v[5] are the translation.
      m[0][0] = v[0], m[1][0] = v[1], m[0][1] = v[2], m[1][1] = v[3], m[0][3] = v[4], m[1][3] = v[5];
      return out;
    case K::matrix3d:
      for (int c = 0; c < 4; ++c) {
        // Also column by column: v[12] lands in m[0][3], the x translation.
        for (int r = 0; r < 4; ++r) m[r][c] = v[c * 4 + r];
      }
      return out;
    case K::perspective:
      // Distances below 1 px count as 1, which keeps the division finite for perspective(0).
      if (v[0] == 0) m[3][2] = -1 / std::max(1.0f, f.z);  // none leaves it the identity
      return out;
  }
  return out;
}

Matrix4 perspective_matrix(double distance, double ox, double oy) {
  Matrix4 p;
  // w becomes 1 − z / distance: at distance 100 a point at z = 50 gets w = 0.5 and is drawn twice
  // as far from the origin. The distance must not be 0.
  p.m[3][2] = -1 / distance;
  return translation(ox, oy, 0) * p * translation(-ox, -oy, 0);
}

bool back_facing(const Matrix4& m) {
  // inverse[2][2] = cofactor(2, 2) / det, and det expands along row 3.
  double det = 0;
  for (int c = 0; c < 4; ++c) det += ((3 + c) % 2 ? -1 : 1) * m.m[3][c] * minor(m, 3, c);
  // A singular matrix has no inverse to ask, so the box counts as facing front.
  if (det == 0 || !std::isfinite(det)) return false;
  // Only the sign matters, so the product stands in for the quotient. A half turn about y has
  // minor −1 and det 1: it shows its back.
  return minor(m, 2, 2) * det < 0;
}

paint::PushTransform flatten(const Matrix4& m) {
  const auto& r = m.m;
  auto f = [](double v) { return static_cast<float>(v); };
  // Column 2 drops out because the box's points have z = 0, and row 2 because the painter has no
  // use for depth.
  paint::PushTransform out{{f(r[0][0]), f(r[1][0]), f(r[0][1]), f(r[1][1]), f(r[0][3]), f(r[1][3])}};
  out.flattened = true;
  out.g = f(r[3][0]), out.h = f(r[3][1]), out.i = f(r[3][3]);
  return out;
}

Transform compose(const Transform& o, const paint::PushTransform& push) {
  const paint::Matrix& n = push.matrix;
  // The bottom row takes part in every entry, so a perspective in `push` also scales the outer
  // translation.
  const float g = push.g, h = push.h, i = push.i;
  // Rows (a c e), (b d f), (g h i) of each, multiplied.
  return {o.a * n.a + o.c * n.b + o.e * g, o.b * n.a + o.d * n.b + o.f * g, o.a * n.c + o.c * n.d + o.e * h,
          o.b * n.c + o.d * n.d + o.f * h, o.a * n.e + o.c * n.f + o.e * i, o.b * n.e + o.d * n.f + o.f * i,
          o.g * n.a + o.h * n.b + o.i * g, o.g * n.c + o.h * n.d + o.i * h, o.g * n.e + o.h * n.f + o.i * i};
}

}  // namespace htmldraw::page

namespace htmldraw {

std::optional<Bounds> mapped_bounds(const Transform& t, float x0, float y0, float x1, float y1) {
  // The corners in homogeneous coordinates, the polygon cut to w ≥ a hair above 0 (Sutherland–Hodgman).
  constexpr double kNear = 1e-6;
  struct Corner {
    double x, y, w;
  };
  std::vector<Corner> corners;
  // The corners go round the rectangle, since the clipping below treats neighbours in the list as
  // the ends of an edge.
  for (auto [u, v] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
    corners.push_back({double{t.a} * u + double{t.c} * v + t.e, double{t.b} * u + double{t.d} * v + t.f,
                       double{t.g} * u + double{t.h} * v + t.i});
  }
  std::vector<Corner> kept;
  for (std::size_t k = 0; k < corners.size(); ++k) {
    const Corner& p = corners[k];
    const Corner& q = corners[(k + 1) % corners.size()];
    if (p.w >= kNear) kept.push_back(p);
    // The edge crosses the limit, so its ends differ in w and the division is sound. From w = 1 to
    // w = −1, s is about 0.5, and the point halfway along is kept.
    if ((p.w >= kNear) != (q.w >= kNear)) {
      double s = (p.w - kNear) / (p.w - q.w);
      kept.push_back({p.x + s * (q.x - p.x), p.y + s * (q.y - p.y), kNear});
    }
  }
  // The whole rectangle lies behind the viewer.
  if (kept.empty()) return std::nullopt;
  double bx0 = 1e300, by0 = 1e300, bx1 = -1e300, by1 = -1e300;
  for (const Corner& c : kept) {
    bx0 = std::min(bx0, c.x / c.w), by0 = std::min(by0, c.y / c.w);
    bx1 = std::max(bx1, c.x / c.w), by1 = std::max(by1, c.y / c.w);
  }
  // Points cut near w = 0 can land enormously far out; the clamp keeps them finite as floats.
  auto f = [](double v) { return static_cast<float>(std::clamp(v, -1e30, 1e30)); };
  return Bounds{f(bx0), f(by0), f(bx1), f(by1)};
}

}  // namespace htmldraw
