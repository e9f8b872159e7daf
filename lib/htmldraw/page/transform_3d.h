// The 4×4 transforms of CSS Transforms 2 for one box, and their flattening onto the plane the box is
// drawn in (transform-style: flat, as the reference browser flattens).
#pragma once

#include <array>
#include <span>

#include "htmldraw/page/page.h"
#include "htmldraw/paint/effect_items.h"
#include "htmldraw/style/effect_values.h"

namespace htmldraw::page {

// Acts on column vectors: p' = m·p, m[row][column].
struct Matrix4 {
  std::array<std::array<double, 4>, 4> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
};

Matrix4 operator*(const Matrix4& outer, const Matrix4& inner);
Matrix4 translation(double x, double y, double z);

// Whether the function moves points off the z = 0 plane or divides by w: only such lists take the 4×4
// path, so a 2D list is drawn as before.
bool is_3d(const style::TransformFunction& f);

// One function in the box's own px; `w` and `h` are its border box's size (for percentages).
Matrix4 matrix4_of(const style::TransformFunction& f, float w, float h);

// The perspective a box gives its children: distance d about the origin (ox, oy), as
// translate(o) · perspective(d) · translate(−o).
Matrix4 perspective_matrix(double distance, double ox, double oy);

// Whether the box shows its back: the inverse's z-to-z entry is negative (CSS Transforms 2 §5).
bool back_facing(const Matrix4& m);

// The map of the z = 0 plane the matrix gives, as the painter draws it: rows and columns x, y and w.
paint::PushTransform flatten(const Matrix4& m);

// `outer` after `inner`, both maps of the plane (see Transform).
Transform compose(const Transform& outer, const paint::PushTransform& inner);

}  // namespace htmldraw::page
