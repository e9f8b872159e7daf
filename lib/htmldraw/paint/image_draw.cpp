// Bitmaps go through a cairo surface over the decoded pixels; SVG documents, parsed once and lent to
// each drawing, are rendered by librsvg straight into the target, clipped to the rectangle, or (with a
// cache) into device pixels of their own that are kept and painted over the target.
#include "htmldraw/paint/image_draw.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "htmldraw/paint/key_builder.h"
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

void render_svg(cairo_t* cr, const Image& image, const Rect& rect) {
  SvgHandle handle = image.parsed
                         ? image.parsed->take(image.svg)
                         : SvgHandle(rsvg_handle_new_from_data(image.svg.data(), image.svg.size(), nullptr));
  if (!handle) return;
  cairo_save(cr);
  cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
  cairo_clip(cr);
  RsvgRectangle viewport{rect.x, rect.y, rect.width, rect.height};
  if (image.stretches) {
    // A side the picture doesn't give is the rectangle's.
    const double w = image.width > 0 ? image.width : rect.width,
                 h = image.height > 0 ? image.height : rect.height;
    cairo_translate(cr, rect.x, rect.y);
    cairo_scale(cr, rect.width / w, rect.height / h);
    viewport = {0, 0, w, h};
  }
  rsvg_handle_render_document(handle.get(), cr, &viewport, nullptr);
  cairo_restore(cr);
  if (image.parsed) image.parsed->give_back(std::move(handle));
}

// Icons, not page-sized pictures, are worth keeping.
constexpr long kMaxKeptSvgPixels = 512 * 512;

void draw_svg(cairo_t* cr, const Image& image, const Rect& rect, RasterCache* cache) {
  if (!cache) {
    render_svg(cr, image, rect);
    return;
  }
  // The rectangle's device bounds, cut to the clip's: whole pixels, so the kept picture lands on the
  // target's own pixel grid.
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  const PixelBox box = device_pixels(cr, rect);
  const long left = box.left, top = box.top, right = box.right, bottom = box.bottom;
  if (box.empty()) return;
  if ((right - left) * (bottom - top) > kMaxKeptSvgPixels) {
    render_svg(cr, image, rect);
    return;
  }
  cairo_save(cr);
  cairo_identity_matrix(cr);
  KeyBuilder k('v');
  k.add_text({reinterpret_cast<const char*>(image.svg.data()), image.svg.size()});
  for (float v : {rect.x, rect.y, rect.width, rect.height}) k.add(v);
  for (double v : {ctm.xx, ctm.yx, ctm.xy, ctm.yy, ctm.x0, ctm.y0}) k.add(v);
  k.add(left).add(top).add(right).add(bottom);
  std::string key = k.take();
  auto kept = cache->find(key);
  const int width = static_cast<int>(right - left), height = static_cast<int>(bottom - top);
  if (!kept) {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> own(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), cairo_surface_destroy);
    if (cairo_surface_status(own.get()) != CAIRO_STATUS_SUCCESS) {
      cairo_restore(cr);
      return;
    }
    {
      std::unique_ptr<cairo_t, decltype(&cairo_destroy)> oc(cairo_create(own.get()), cairo_destroy);
      cairo_translate(oc.get(), static_cast<double>(-left), static_cast<double>(-top));
      cairo_transform(oc.get(), &ctm);
      render_svg(oc.get(), image, rect);
    }
    cairo_surface_flush(own.get());
    auto pixels = std::make_shared<CachedPixels>();
    pixels->width = width, pixels->height = height,
    pixels->stride = cairo_image_surface_get_stride(own.get());
    const std::uint8_t* data = cairo_image_surface_get_data(own.get());
    pixels->bytes.assign(data, data + static_cast<std::size_t>(pixels->stride) * height);
    kept = pixels;
    cache->store(std::move(key), std::move(pixels));
  }
  // cairo only reads a source surface; this one never outlives the call.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> source(
      cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(kept->bytes.data()), CAIRO_FORMAT_ARGB32,
                                          kept->width, kept->height, kept->stride),
      cairo_surface_destroy);
  cairo_set_source_surface(cr, source.get(), static_cast<double>(left), static_cast<double>(top));
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

void draw_image(cairo_t* cr, const Image& image, const Rect& rect, RasterCache* cache) {
  auto target = drawable(rect);
  if (!target || target->width <= 0 || target->height <= 0) return;
  if (image.kind == Image::Kind::bitmap) {
    draw_bitmap(cr, image, *target);
  } else {
    draw_svg(cr, image, *target, cache);
  }
}

}  // namespace htmldraw::paint::internal
