// The renderer's public face: a page (HTML and style sheets) laid out in a viewport, then either drawn to
// RGBA pixels or measured (every element's box and text runs, no pixels drawn).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "htmldraw/css/drawn.h"
#include "htmldraw/css/stylesheet.h"
#include "htmldraw/dom/document.h"
#include "htmldraw/paint/image.h"
#include "htmldraw/paint/raster.h"
#include "htmldraw/text/font_collection.h"

namespace htmldraw {

namespace css {
class ParseCache;
}  // namespace css
namespace page {
class ShapeCache;
}  // namespace page

struct Viewport {
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  float root_font_size = 16;
  float device_pixel_ratio = 1;
  bool operator==(const Viewport&) const = default;
};

// Pictures a page refers to by name ("assets/rain.svg", "images/<key>"), decoded.
using Resources = std::map<std::string, std::shared_ptr<const paint::Image>>;

// A parsed page: the document (its own <style> blocks included) and further author style sheets.
struct Page {
  dom::Document document;
  std::vector<std::shared_ptr<const css::StyleSheet>> sheets;
};

// Parses the HTML, and `extra_css` (leniently) as one more author sheet after the page's own; the sheet
// comes from `parsed` when that has it from an earlier page.
std::expected<Page, std::string> prepare_page(std::string_view html, std::string_view extra_css = {},
                                              css::ParseCache* parsed = nullptr);

struct RenderSetup {
  const text::FontCollection& fonts;
  Viewport viewport;
  const Resources* resources = nullptr;  // pictures by name; a name that isn't there draws nothing
  // When set, layout and painting stop once it has passed and the render or measurement fails.
  std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt;
  // Pixels kept from earlier renders of pages like this one (see paint::raster); none when not set.
  paint::RasterCache* raster_cache = nullptr;
  // Text shaped for earlier pages with these fonts (see page::ShapeCache); none when not set.
  page::ShapeCache* shape_cache = nullptr;
  // Style sheets and attributes parsed for earlier pages (see css::ParseCache); none when not set.
  css::ParseCache* parse_cache = nullptr;
  // When set, filled with every declaration that won on some element and isn't drawn there, whether the
  // render or measurement succeeds or not (see css::UndrawnRecord).
  css::UndrawnRecord* undrawn = nullptr;
};

// Map from a box's own px (origin at its border box's top-left) to canvas px:
// x' = (a·x + c·y + e) / w, y' = (b·x + d·y + f) / w, w = g·x + h·y + i; affine (g = h = 0, i = 1)
// unless a 3D transform was flattened on the way.
struct Transform {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  float g = 0, h = 0, i = 1;
};

// Edges in canvas px.
struct Bounds {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// The bounds of the rectangle x0..x1 × y0..y1 of a box's own px mapped through `t`, as a browser's
// getBoundingClientRect() gives them: what a flattened 3D transform puts behind the viewer is cut
// away first; nothing when all of it is.
std::optional<Bounds> mapped_bounds(const Transform& t, float x0, float y0, float x1, float y1);

struct TextRun {
  std::string text;                           // as drawn: white space collapsed, text-transform applied
  float x = 0, y = 0, width = 0, height = 0;  // canvas px; y is the top of the font's content area
  // The element whose box holds the run's line (and so constrains it), as an index in
  // Measurement::boxes, and the run's position in that element's own px (before its transform).
  std::size_t container = 0;
  float container_x = 0, container_y = 0;
};

struct ElementBox {
  dom::NodeId node = dom::kNoNode;
  std::string tag;
  std::string id;               // the id attribute, empty when none
  float width = 0, height = 0;  // border box
  Transform transform;
  std::vector<TextRun> text_runs;  // the text directly inside this element
};

struct Measurement {
  std::vector<ElementBox> boxes;      // document order
  std::vector<std::string> warnings;  // e.g. elements nested too deep to lay out
};

std::expected<paint::Picture, std::string> render(const Page& page, const RenderSetup& setup);
std::expected<Measurement, std::string> measure(const Page& page, const RenderSetup& setup);

// Both steps at once, for callers that have the text.
std::expected<paint::Picture, std::string> render_html(std::string_view html, std::string_view extra_css,
                                                       const RenderSetup& setup);

}  // namespace htmldraw
