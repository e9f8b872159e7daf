// Masking a group (CSS Masking 1 §7): the mask's layers are drawn bottom first into a layer of coverage,
// each put on the ones beneath with its operator, and the group is painted through it.
#include <cairo.h>

#include <cstring>
#include <iterator>

#include "htmldraw/paint/effects.h"
#include "htmldraw/paint/painter.h"

namespace htmldraw::paint::internal {
namespace {

cairo_operator_t cairo_operator(CompositeOperator op) {
  constexpr cairo_operator_t kOperators[] = {
      CAIRO_OPERATOR_CLEAR,    CAIRO_OPERATOR_SOURCE,    CAIRO_OPERATOR_OVER,      CAIRO_OPERATOR_IN,
      CAIRO_OPERATOR_OUT,      CAIRO_OPERATOR_ATOP,      CAIRO_OPERATOR_DEST_OVER, CAIRO_OPERATOR_DEST_IN,
      CAIRO_OPERATOR_DEST_OUT, CAIRO_OPERATOR_DEST_ATOP, CAIRO_OPERATOR_XOR,       CAIRO_OPERATOR_ADD};
  static_assert(std::size(kOperators) == static_cast<std::size_t>(CompositeOperator::plus_lighter) + 1);
  auto i = static_cast<std::size_t>(op);
  return i < std::size(kOperators) ? kOperators[i] : CAIRO_OPERATOR_OVER;
}

// A layer's colours to the coverage their luminance gives (Rec. 709 weights on the premultiplied
// channels: the luminance times the alpha), as the alpha of each pixel.
void luminance_to_alpha(cairo_surface_t* surface) {
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
    return;
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      std::uint32_t pixel;
      std::memcpy(&pixel, row + x * 4, 4);
      const std::uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
      // 0.2126, 0.7152, 0.0722 in 1/65536ths.
      const std::uint32_t l = (13933 * r + 46871 * g + 4732 * b + 32768) >> 16;
      const std::uint32_t out = std::min<std::uint32_t>(l, 255) * 0x01010101u;
      std::memcpy(row + x * 4, &out, 4);
    }
  }
  cairo_surface_mark_dirty(surface);
}

}  // namespace

void paint_masked(cairo_t* cr, cairo_pattern_t* group, const PushMask& mask, std::int64_t canvas_pixels,
                  RasterCache* cache) {
  cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
  bool bottom = true;
  for (auto layer = mask.layers.rbegin(); layer != mask.layers.rend(); ++layer) {
    // A layer of none is nothing, but it still takes part in what the layers above it do.
    cairo_push_group(cr);
    if (layer->content) (void)paint_list(cr, *layer->content, canvas_pixels, std::nullopt, cache);
    cairo_pattern_t* drawn = cairo_pop_group(cr);
    cairo_surface_t* surface = nullptr;
    if (layer->luminance && cairo_pattern_get_surface(drawn, &surface) == CAIRO_STATUS_SUCCESS) {
      luminance_to_alpha(surface);
    }
    // The bottom layer's operator is not used: there is nothing beneath it to put it on.
    cairo_set_operator(cr, bottom ? CAIRO_OPERATOR_OVER : cairo_operator(layer->composite));
    cairo_set_source(cr, drawn);
    cairo_paint(cr);
    cairo_pattern_destroy(drawn);
    bottom = false;
  }
  cairo_pattern_t* coverage = cairo_pop_group(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source(cr, group);
  cairo_mask(cr, coverage);
  cairo_pattern_destroy(coverage);
}

}  // namespace htmldraw::paint::internal
