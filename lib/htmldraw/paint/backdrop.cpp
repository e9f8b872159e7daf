// Backdrop filters: the pixels already painted beneath a box, copied out of the surface they were
// painted on, filtered, and drawn back inside the box's rounded border box.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "htmldraw/paint/cairo_handles.h"
#include "htmldraw/paint/effects.h"
#include "htmldraw/paint/shapes.h"

namespace htmldraw::paint::internal {

// Copies the painted pixels under the box from `source` into an image of its own, filters that
// copy and paints it through `cr`, clipped to the box's rounded shape. The work is done in whole
// device pixels, while the box's bounds and clip go through the current transform. An undrawable
// shape, a source that isn't an ARGB32 image or an empty overlap draws nothing.
void draw_backdrop(cairo_t* cr, cairo_surface_t* source, const DrawBackdrop& item) {
  auto shape = drawable(item.shape);
  if (!shape || !source || cairo_surface_get_type(source) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(source) != CAIRO_FORMAT_ARGB32) {
    return;
  }
  // Cairo must finish pending drawing before the pixels are read directly.
  cairo_surface_flush(source);
  const std::uint8_t* pixels = cairo_image_surface_get_data(source);
  if (!pixels) return;
  // Device px of the border box's bounds, whole pixels, cut to what the source holds.
  double offset_x = 0, offset_y = 0;
  cairo_surface_get_device_offset(source, &offset_x, &offset_y);
  const long source_width = cairo_image_surface_get_width(source);
  const long source_height = cairo_image_surface_get_height(source);
  const int source_stride = cairo_image_surface_get_stride(source);
  const Rect& r = shape->rect;
  const auto [x0, y0, x1, y1] = device_bounds(cr, r.x, r.y, double{r.x} + r.width, double{r.y} + r.height);
  // Surface column 0 lies at device x = −offset_x. With an offset of −100, a source 200 wide and a
  // box from 90.3 to 150.7, left is 100 and right 151: the copy is 51 wide and starts at column 0.
  const long left = std::max(std::lround(std::floor(x0)), std::lround(-offset_x));
  const long top = std::max(std::lround(std::floor(y0)), std::lround(-offset_y));
  const long right = std::min(std::lround(std::ceil(x1)), std::lround(source_width - offset_x));
  const long bottom = std::min(std::lround(std::ceil(y1)), std::lround(source_height - offset_y));
  if (right <= left || bottom <= top) return;
  const int width = static_cast<int>(right - left), height = static_cast<int>(bottom - top);

  std::unique_ptr<cairo_surface_t, CairoDeleter> backdrop(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(backdrop.get()) != CAIRO_STATUS_SUCCESS) return;
  cairo_surface_flush(backdrop.get());
  std::uint8_t* out = cairo_image_surface_get_data(backdrop.get());
  const int out_stride = cairo_image_surface_get_stride(backdrop.get());
  const long from_x = left + std::lround(offset_x), from_y = top + std::lround(offset_y);
  for (int y = 0; y < height; ++y) {
    // Row by row, as the two strides may differ; a pixel takes 4 bytes.
    std::memcpy(out + static_cast<std::ptrdiff_t>(y) * out_stride,
                pixels + (from_y + y) * source_stride + from_x * 4, static_cast<std::size_t>(width) * 4);
  }
  // Tells cairo the pixels were changed behind its back, before anything else uses the surface.
  cairo_surface_mark_dirty(backdrop.get());
  cairo_matrix_t ctm;
  // Read while the box's transform is still in force, for the filters.
  cairo_get_matrix(cr, &ctm);
  apply_filters(backdrop.get(), item.ops, ctm, true);

  cairo_save(cr);
  cairo_new_path(cr);
  // The clip is made under the box's transform and stays put when the matrix is reset. The reset
  // must come before the source is set, so that left and top count as device pixels and the copy
  // isn't transformed a second time.
  add_rounded_rect(cr, *shape);
  cairo_clip(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, backdrop.get(), static_cast<double>(left), static_cast<double>(top));
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace htmldraw::paint::internal
