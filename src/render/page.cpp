// A face's page: rendering its template, cutting its style, and drawing, encoding or measuring it.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "care/care.h"
#include "htmldraw/page/pipeline.h"
#include "render/canvas.h"
#include "render/page_too_big.h"
#include "render/style_blocks.h"

namespace kirova::render {

namespace {

// Renders a template to HTML and turns that text into a picture, a video frame or a measurement.
// layout moves the style blocks into one sheet and bundles the prepared page with its resources,
// viewport and fonts; the draw and measure overloads that take page text go through it to the ones
// that take a PreparedPage. draw_frame works instead from the page and frame kept in
// shared->last_frame, under that object's mutex. Each step returns its failure as a result, and
// the next one isn't run.
base::Error engine_error(const jinja::Error& error) { return base::Error(error.to_string()); }

// The blocks go end to end in page order, so later rules still come later in the cascade: "a{}"
// and "b{}" give "a{}b{}".
std::string joined(const std::vector<std::string>& parts) {
  std::string all;
  for (const std::string& part : parts) all += part;
  return all;
}

// The face's pictures with those handed over, which a page finds as "images/<key>".
htmldraw::Resources resources_with(const htmldraw::Resources& assets, const HandedImages& images) {
  // A copy, so that the pictures of one drawing don't end up in the assets shared with others.
  htmldraw::Resources resources = assets;
  // A handed picture wins over an asset of the same name: key "map" replaces "images/map".
  for (const auto& [key, image] : images) resources.insert_or_assign("images/" + key, image.image);
  return resources;
}

}  // namespace

std::string PageTooBig::text() const {
  return fmt::format("the page is {} KB; the most is {} KB", kb, MAX_PAGE_KB);
}

base::Result<std::string> Canvas::render_page(std::string_view name, const jinja::Value& context) const {
  const jinja::Environment& env = shared->env;
  auto page = env.render(name, context);
  if (!page) {
    base::Error error = engine_error(page.error());
    // The engine's not-found error alone wouldn't say which face lacks the style's template.
    if (!env.has_template(name)) error.context(fmt::format("{} has no {}", folder.string(), name));
    return base::fail(std::move(error));
  }
  // Compared in bytes, so a page of exactly MAX_PAGE_KB * 1024 passes. The template's name goes on
  // as context around the tagged error.
  if (limits && page->size() > MAX_PAGE_KB * 1024) {
    return base::fail(PageTooBig{page->size() / 1024}.error().context(std::string(name)));
  }
  return std::move(*page);
}

base::Result<PreparedPage> Canvas::layout(std::string_view page, const HandedImages& images) const {
  htmldraw::Resources resources = resources_with(shared->assets, images);
  // For "<style>a{}</style><p>x</p>" the page becomes "<p>x</p>" and the CSS "a{}".
  StyleBlocks blocks = take_style_blocks(page);
  auto prepared = htmldraw::prepare_page(blocks.page, joined(blocks.css), shared->parse_cache.get());
  if (!prepared) return base::fail(std::move(prepared.error()));
  // draw_frame builds the same viewport for itself; the two must stay alike, or a frame would be
  // laid out differently from a picture of the same page.
  return PreparedPage{std::move(*prepared), std::move(resources), htmldraw::Viewport{width, height, 16, 1},
                      shared->fonts};
}

base::Result<htmldraw::paint::Picture> Canvas::draw(
    std::string_view page, const care::CareFrame& care, const HandedImages& images,
    std::optional<std::chrono::steady_clock::time_point> deadline) const {
  // The deadline isn't passed to layout; it reaches only the rendering.
  const PreparedPage prepared = KIROVA_TRY(layout(page, images));
  return draw(prepared, care, deadline);
}

base::Result<htmldraw::paint::Picture> Canvas::draw(
    const PreparedPage& prepared, const care::CareFrame& care,
    std::optional<std::chrono::steady_clock::time_point> deadline,
    htmldraw::css::UndrawnRecord* undrawn) const {
  auto picture =
      htmldraw::render(prepared.page, {*prepared.fonts, prepared.viewport, &prepared.resources, deadline,
                                       shared->raster_cache.get(), shared->shape_cache.get(),
                                       shared->parse_cache.get(), undrawn});
  if (!picture) return base::fail(fmt::format("render: {}", picture.error()));
  // Without care the picture goes back as rendered, and the size check below isn't run.
  if (care.is_none()) return std::move(*picture);
  KIROVA_TRY(care::apply(care, picture->rgba, picture->width, picture->height));
  // Checked against the canvas's size, not the picture's own: 64 × 36 needs 9216 bytes. Starting
  // from size_t keeps the product from wrapping at 32 bits where size_t is wider.
  if (picture->rgba.size() != std::size_t{width} * height * 4) return base::fail("adjusted frame");
  return std::move(*picture);
}

base::Result<video::Frame> Canvas::draw_frame(std::string_view page, const care::CareFrame& care,
                                              const HandedImages& images) const {
  LastFrame& last = *shared->last_frame;
  // Never waits: if the mutex is taken, `kept` owns nothing and the drawing uses `own`. Otherwise
  // the lock lasts until the return, as both the kept page and the kept frame are used below.
  std::unique_lock kept(last.mutex, std::try_to_lock);
  LastFrame own;  // when another drawing has the kept frame and page
  LastFrame& frame = kept ? last : own;
  const htmldraw::Resources resources = resources_with(shared->assets, images);
  StyleBlocks blocks = take_style_blocks(page);
  // The page is parsed and styled again only when it differs from the kept one in more than text.
  const htmldraw::RenderSetup setup{*shared->fonts,
                                    htmldraw::Viewport{width, height, 16, 1},
                                    &resources,
                                    std::nullopt,
                                    nullptr,
                                    shared->shape_cache.get(),
                                    shared->parse_cache.get()};
  auto list = htmldraw::page::display_list_from(frame.page(), blocks.page, joined(blocks.css), setup);
  if (!list) return base::fail(std::move(list.error()));
  // Counted in whichever LastFrame was used, so a count in `own` goes with it.
  if (list->reused) ++frame.pages_reused;
  // The raster cache is given here and is null in `setup`, which serves only to build the display
  // list.
  return frame.draw(std::move(list->list), care, width, height, shared->raster_cache.get());
}

base::Result<htmldraw::Measurement> Canvas::measure(
    std::string_view page, const HandedImages& images,
    std::optional<std::chrono::steady_clock::time_point> deadline) const {
  const PreparedPage prepared = KIROVA_TRY(layout(page, images));
  return measure(prepared, deadline);
}

base::Result<htmldraw::Measurement> Canvas::measure(
    const PreparedPage& prepared, std::optional<std::chrono::steady_clock::time_point> deadline) const {
  // The raster cache is null, as no pixels are asked for; the shape and parse caches are the ones
  // drawing uses.
  auto measured =
      htmldraw::measure(prepared.page, {*prepared.fonts, prepared.viewport, &prepared.resources, deadline,
                                        nullptr, shared->shape_cache.get(), shared->parse_cache.get()});
  if (!measured) return base::fail(fmt::format("measure: {}", measured.error()));
  return std::move(*measured);
}

std::vector<std::pair<std::string, std::vector<std::string>>> Canvas::template_variables() const {
  std::vector<std::pair<std::string, std::vector<std::string>>> all;
  for (std::string& name : shared->env.template_names()) {
    auto variables = shared->env.template_variables(name);
    // A template whose variables can't be had stays in the list with none, so it doesn't hide the
    // others. The name is moved only now, after the lookup above has used it.
    all.emplace_back(std::move(name), variables ? std::move(*variables) : std::vector<std::string>{});
  }
  // Sorted by name, so the result doesn't depend on the order the environment lists them in.
  std::sort(all.begin(), all.end());
  return all;
}

}  // namespace kirova::render
