// The renderer of one face: its templates (the face's and the kit's) with the filters, its pictures and
// its fonts, kept in step with the files on disk, and the drawing of a page into pixels, JPEG and YUV.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "care/care.h"
#include "htmldraw/css/parse_cache.h"
#include "htmldraw/page/page.h"
#include "htmldraw/page/shape_cache.h"
#include "htmldraw/paint/raster_cache.h"
#include "jinja/environment.h"
#include "jinja/value.h"
#include "render/image.h"
#include "render/last_frame.h"
#include "render/walk.h"
#include "video/frame.h"

namespace kirova::render {

// The template budget of a user's own face, in steps.
inline constexpr std::uint64_t USER_FUEL = 2'000'000;
// A user face's page may have at most this many KB (of 1024 bytes).
inline constexpr std::uint64_t MAX_PAGE_KB = 1024;

// What rendering and drawing use; built whole by a rebuild and read-only while shared.
struct CanvasShared {
  jinja::Environment env;
  std::vector<std::string> families;              // in the order first met, each once
  std::vector<std::filesystem::path> font_files;  // those that loaded, in load order
  std::shared_ptr<const htmldraw::text::FontCollection> fonts;
  htmldraw::Resources assets;  // "assets/rain.svg" → the decoded picture
  // The frame drawn last with these templates and fonts (its glyphs point into them), and its page.
  std::shared_ptr<LastFrame> last_frame = std::make_shared<LastFrame>();
  // Shadow masks, gradient colours and icons from earlier frames; beside the fonts, since it finds
  // glyph runs by their faces' addresses.
  std::shared_ptr<htmldraw::paint::RasterCache> raster_cache =
      std::make_shared<htmldraw::paint::RasterCache>();
  // Text shaped with these fonts for earlier pages; beside the fonts, since its glyphs point into them.
  std::shared_ptr<htmldraw::page::ShapeCache> shape_cache = std::make_shared<htmldraw::page::ShapeCache>();
  // The page's style sheet and its elements' style and tw attributes, parsed for earlier pages.
  std::shared_ptr<htmldraw::css::ParseCache> parse_cache = std::make_shared<htmldraw::css::ParseCache>();
};

// Pictures handed over by the application (`Caster::set_image`, the preview), by key; a page finds
// them as "images/<key>".
using HandedImages = std::map<std::string, CheckedImage>;

// What the renderer is given for one draw or one measurement.
struct PreparedPage {
  htmldraw::Page page;  // the document without its style blocks, and their CSS as one sheet
  htmldraw::Resources resources;
  htmldraw::Viewport viewport;
  std::shared_ptr<const htmldraw::text::FontCollection> fonts;
};

// One face's renderer. Copies share `shared` and are what render threads draw with, so a rebuild on
// the owner's thread never changes a page half-way. A Canvas itself is used by one thread at a time.
struct Canvas {
  std::optional<std::uint64_t> fuel;  // USER_FUEL with `limits`, none otherwise
  std::filesystem::path folder;
  std::optional<std::filesystem::path> fonts_dir;
  std::optional<std::filesystem::path> kit_dir;
  std::optional<std::vector<FileStamp>> snapshot;     // the three folders at the last good rebuild
  std::optional<std::vector<FileStamp>> font_stamps;  // the font files behind `shared->fonts`
  std::shared_ptr<CanvasShared> shared;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool limits = false;  // a user's own face: fuel, page limit, package check, no links followed

  // Builds the canvas and runs the first rebuild; its error is the error.
  static base::Result<Canvas> create(std::filesystem::path folder,
                                     std::optional<std::filesystem::path> fonts_dir,
                                     std::optional<std::filesystem::path> kit_dir, std::uint32_t width,
                                     std::uint32_t height, bool limits);

  // False when nothing on disk changed since the last rebuild; true after a rebuild. An error leaves
  // the canvas exactly as it was, so the next call tries again.
  base::Result<bool> reload_if_changed();

  // The step budget of later renders; never fails (a failed rebuild is logged).
  void set_fuel(std::optional<std::uint64_t> fuel);

  // The style's template rendered with `context` (the View as a template value). A user face's page
  // over MAX_PAGE_KB fails with PageTooBig's text under the template's name.
  base::Result<std::string> render_page(std::string_view name, const jinja::Value& context) const;

  base::Result<PreparedPage> layout(std::string_view page, const HandedImages& images) const;
  // RGBA of width × height, TV care applied unless `care` is (0, 0, 100). Layout and painting stop
  // with an error once `deadline` has passed.
  base::Result<htmldraw::paint::Picture> draw(
      std::string_view page, const care::CareFrame& care, const HandedImages& images,
      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) const;
  // draw, then the JPEG (quality 88, a restart interval a row of MCUs) and the YUV 4:2:0 picture. Only
  // what changed since the frame drawn last is drawn and encoded again; the bytes are the same.
  base::Result<video::Frame> draw_frame(std::string_view page, const care::CareFrame& care,
                                        const HandedImages& images) const;
  // Every element's box and text runs, nothing painted.
  base::Result<htmldraw::Measurement> measure(
      std::string_view page, const HandedImages& images,
      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) const;
  // draw and measure of a page `layout` prepared, for a caller that needs both of one page: the page is
  // parsed once. The same pixels and boxes as from its text.
  // `undrawn`, when given, gets the declarations the renderer doesn't draw (see htmldraw::RenderSetup).
  base::Result<htmldraw::paint::Picture> draw(
      const PreparedPage& prepared, const care::CareFrame& care,
      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
      htmldraw::css::UndrawnRecord* undrawn = nullptr) const;
  base::Result<htmldraw::Measurement> measure(
      const PreparedPage& prepared,
      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) const;

  // (template name, the variables it reads but doesn't set) for the face's and the kit's templates,
  // each list sorted, the pairs sorted by name.
  std::vector<std::pair<std::string, std::vector<std::string>>> template_variables() const;
};

}  // namespace kirova::render
