// A redraw: the damage between the kept list and the new one, each rectangle cleared and repainted
// through a clip in cairo's kept pixels; straight RGBA is made from them row by row when read.
#include "htmldraw/paint/redraw.h"

#include <cstring>
#include <memory>

#include "htmldraw/paint/cairo_handles.h"
#include "htmldraw/paint/painter.h"
#include "htmldraw/paint/shapes.h"

namespace htmldraw::paint {
namespace {

constexpr std::uint32_t MAX_SIDE = 32767;  // cairo's limit for image surfaces

// True when the list first fills the whole canvas with an opaque colour, as a face's background does:
// nothing of what the canvas held shows through, so it needn't be cleared first.
bool first_covers_canvas(const DisplayList& list, std::uint32_t width, std::uint32_t height) {
  if (list.items.empty()) return false;
  const auto* fill = std::get_if<FillRect>(&list.items.front());
  if (!fill || fill->color.a != 255) return false;
  const auto rect = internal::drawable(fill->rect);
  return rect && rect->x <= 0 && rect->y <= 0 && double{rect->x} + rect->width >= width &&
         double{rect->y} + rect->height >= height;
}

std::expected<void, std::string> paint(KeptPicture& kept, const DisplayList& list, std::uint32_t width,
                                       std::uint32_t height,
                                       std::optional<std::chrono::steady_clock::time_point> deadline,
                                       RasterCache* cache, const std::vector<PixelRect>* rects,
                                       const std::vector<internal::MappedRecord>* records) {
  const int stride = static_cast<int>(width * 4);
  std::unique_ptr<cairo_surface_t, CairoDeleter> surface(
      cairo_image_surface_create_for_data(kept.premultiplied.data(), CAIRO_FORMAT_ARGB32,
                                          static_cast<int>(width), static_cast<int>(height), stride));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(std::string("cairo: ") +
                           cairo_status_to_string(cairo_surface_status(surface.get())));
  }
  const std::int64_t pixels = std::int64_t{width} * height;
  {
    std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
    internal::set_font_options(cr.get());
    if (!rects) {
      if (!first_covers_canvas(list, width, height))
        std::memset(kept.premultiplied.data(), 0, kept.premultiplied.size());
      if (auto painted = internal::paint_list(cr.get(), list, pixels, deadline, cache); !painted)
        return painted;
    } else {
      for (const PixelRect& rect : *rects) {
        // Cleared first, as a whole drawing starts from a transparent canvas.
        for (int y = rect.y0; y < rect.y1; ++y) {
          std::memset(kept.premultiplied.data() + (std::size_t(y) * width + rect.x0) * 4, 0,
                      std::size_t(rect.x1 - rect.x0) * 4);
        }
        cairo_surface_mark_dirty(surface.get());
        internal::PaintArea area{rect, *records};
        if (auto painted = internal::paint_list(cr.get(), list, pixels, deadline, cache, &area); !painted)
          return painted;
        cairo_surface_flush(surface.get());
      }
    }
  }
  cairo_surface_flush(surface.get());
  return {};
}

}  // namespace

std::expected<Repainted, std::string> redraw(KeptPicture& kept, DisplayList list, std::uint32_t width,
                                             std::uint32_t height,
                                             std::optional<std::chrono::steady_clock::time_point> deadline,
                                             RasterCache* cache) {
  if (width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE) {
    kept = {};
    return std::unexpected("a picture of " + std::to_string(width) + "×" + std::to_string(height) +
                           " px can't be drawn");
  }
  const std::size_t bytes = std::size_t{width} * height * 4;
  Repainted repainted;
  std::optional<std::vector<PixelRect>> damage;
  std::optional<std::vector<internal::MappedRecord>> records;
  const bool sized = kept.premultiplied.size() == bytes;
  if (sized && kept.width == width && kept.height == height) {
    // The kept list's records were mapped when it was compared, most often: only the new list's are new.
    if (!kept.records) kept.records = internal::map_records(kept.list, width, height);
    records = internal::map_records(list, width, height);
    damage = find_damage(*kept.records, *records, width, height);
  } else if (!sized) {
    // Drawn whole below: the buffer's contents don't matter, only its size.
    kept.premultiplied.resize(bytes);
  }
  kept.height = height;
  if (damage) repainted = {false, std::move(*damage)};
  // Until the pixels are whole again they don't count as kept: a failure (or a throw) half way must not
  // be taken for a picture of either list.
  kept.width = 0;
  kept.records.reset();
  if (auto painted = paint(kept, list, width, height, deadline, cache, damage ? &repainted.rects : nullptr,
                           damage ? &*records : nullptr);
      !painted) {
    kept = {};
    return std::unexpected(painted.error());
  }
  kept.width = width;
  kept.list = std::move(list);
  kept.records = std::move(records);
  return repainted;
}

void straight_rows(const KeptPicture& kept, std::uint32_t first, std::uint32_t end, std::uint8_t* out) {
  const std::size_t row = std::size_t{kept.width} * 4;
  internal::to_straight_rgba(kept.premultiplied.data() + first * row, out,
                             std::size_t{end - first} * kept.width);
}

void straight_bgra_rows(const std::uint8_t* premultiplied, std::uint32_t width, std::uint32_t first,
                        std::uint32_t end, std::uint8_t* out) {
  const std::size_t row = std::size_t{width} * 4;
  internal::to_straight_bgra(premultiplied + first * row, out, std::size_t{end - first} * width);
}

const std::uint8_t* opaque_bgra_row(const std::uint8_t* premultiplied, std::uint32_t width, std::uint32_t y) {
  const std::uint8_t* row = premultiplied + std::size_t{y} * width * 4;
  return internal::all_opaque(row, width) ? row : nullptr;
}

}  // namespace htmldraw::paint
