// Bitmaps go through a cairo surface over the decoded pixels; SVG documents, parsed once and lent to
// each drawing, are rendered by librsvg straight into the target, clipped to the rectangle.
#include "htmldraw/paint/image_draw.h"

#include <librsvg/rsvg.h>

#include <memory>

#include "htmldraw/paint/parsed_svg.h"
#include "htmldraw/paint/shapes.h"

namespace htmldraw::paint::internal {
namespace {

void draw_bitmap(cairo_t* cr, const Image& image, const Rect& rect) {
  const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
  if (width <= 0 || height <= 0 || image.argb.size() != static_cast<std::size_t>(width) * height) return;
  // cairo only reads the pixels here; the surface never outlives this call.
  auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.argb.data()));
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, width * 4),
      cairo_surface_destroy);
  cairo_save(cr);
  cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
  cairo_clip(cr);
  cairo_translate(cr, rect.x, rect.y);
  cairo_scale(cr, rect.width / width, rect.height / height);
  cairo_set_source_surface(cr, surface.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
}

void draw_svg(cairo_t* cr, const Image& image, const Rect& rect) {
  SvgHandle handle = image.parsed
                         ? image.parsed->take(image.svg)
                         : SvgHandle(rsvg_handle_new_from_data(image.svg.data(), image.svg.size(), nullptr));
  if (!handle) return;
  cairo_save(cr);
  cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
  cairo_clip(cr);
  RsvgRectangle viewport{rect.x, rect.y, rect.width, rect.height};
  rsvg_handle_render_document(handle.get(), cr, &viewport, nullptr);
  cairo_restore(cr);
  if (image.parsed) image.parsed->give_back(std::move(handle));
}

}  // namespace

void draw_image(cairo_t* cr, const Image& image, const Rect& rect) {
  auto target = drawable(rect);
  if (!target || target->width <= 0 || target->height <= 0) return;
  if (image.kind == Image::Kind::bitmap) {
    draw_bitmap(cr, image, *target);
  } else {
    draw_svg(cr, image, *target);
  }
}

}  // namespace htmldraw::paint::internal
