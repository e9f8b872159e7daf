// librsvg measures an element as the whole document would draw it into a viewport, transforms included.
#include "htmldraw/paint/svg_bounds.h"

#include "htmldraw/paint/parsed_svg.h"

namespace htmldraw::paint {

// Asks librsvg for the geometry of one id after another and writes each answer at the id's own
// index, so the result is as long as `ids` and an entry stays empty when its lookup fails. The
// handle comes from image.parsed when the picture has one, otherwise from parsing its bytes; it
// serves the whole loop and is handed back only afterwards.
std::vector<std::optional<Rect>> svg_element_bounds(const Image& image, const Rect& rect,
                                                    std::span<const std::string> ids) {
  std::vector<std::optional<Rect>> out(ids.size());
  if (image.kind != Image::Kind::svg || ids.empty()) return out;
  internal::SvgHandle handle =
      image.parsed
          ? image.parsed->take(image.svg)
          : internal::SvgHandle(rsvg_handle_new_from_data(image.svg.data(), image.svg.size(), nullptr));
  if (!handle) return out;
  // As drawing places it: a picture that stretches is drawn at its own size, then scaled to the rectangle.
  RsvgRectangle viewport{rect.x, rect.y, rect.width, rect.height};
  double sx = 1, sy = 1;
  if (image.stretches) {
    const double w = image.width > 0 ? image.width : rect.width,
                 h = image.height > 0 ? image.height : rect.height;
    viewport = {0, 0, w, h};
    sx = rect.width / w;
    sy = rect.height / h;
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string element = "#" + ids[i];
    RsvgRectangle ink{}, logical{};
    GError* error = nullptr;
    const bool found =
        rsvg_handle_get_geometry_for_layer(handle.get(), element.c_str(), &viewport, &ink, &logical, &error);
    if (error) g_error_free(error);
    // The ink box, strokes included, decides whether anything shows, while the logical box is what
    // gets returned. A shape flat in one direction only is kept.
    if (!found || (ink.width <= 0 && ink.height <= 0)) continue;
    if (image.stretches) {
      // The stretched viewport starts at 0, so the rect's corner is added here; in the other
      // branch the viewport already holds it. With rect.x 10, a picture 100 wide and a rect 200
      // wide, x = 5 gives 10 + 5 · 2 = 20.
      out[i] = Rect{static_cast<float>(rect.x + logical.x * sx), static_cast<float>(rect.y + logical.y * sy),
                    static_cast<float>(logical.width * sx), static_cast<float>(logical.height * sy)};
    } else {
      out[i] = Rect{static_cast<float>(logical.x), static_cast<float>(logical.y),
                    static_cast<float>(logical.width), static_cast<float>(logical.height)};
    }
  }
  if (image.parsed) image.parsed->give_back(std::move(handle));
  return out;
}

}  // namespace htmldraw::paint
