// The stages between a parsed page and pixels, one function each, so tools and benchmarks can time them.
// page/ is itself the stage that joins style, layout and paint: it builds the layout box tree from the
// styled tree (box_tree) and, after layout, the display list in painting order (display_list_builder,
// stacking_context, box_effects), which paint/ only rasterises; it is the only folder that sees all three.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "htmldraw/layout/layout_state.h"
#include "htmldraw/page/box_tree.h"
#include "htmldraw/page/font_measurer.h"
#include "htmldraw/page/page.h"
#include "htmldraw/paint/display_list.h"
#include "htmldraw/style/styled_tree.h"

namespace htmldraw::page {

// `fonts` answers ch, ex, cap and ic; without them those units take the browser's fallbacks. `parsed`
// keeps the page's style texts parsed for the next page (see style::build_styled_tree).
style::StyledTree style_page(const Page& page, const Viewport& viewport,
                             const text::FontCollection* fonts = nullptr, css::ParseCache* parsed = nullptr);

// style_page with the setup's fonts and parse cache, the undrawn record handed to the setup's.
style::StyledTree styled_for(const Page& page, const RenderSetup& setup);

// A styled, laid-out page. Holds pointers into the Page and the fonts, which must outlive it.
struct LaidOutPage {
  const Page* page = nullptr;
  style::StyledTree styled;
  BoxTree boxes;
  layout::LayoutState state;
  std::unique_ptr<FontMeasurer> measurer;
  const Resources* resources = nullptr;  // the setup's, for pictures found while painting
  std::vector<std::string> warnings;
  bool past_deadline = false;  // layout stopped at the setup's deadline, so the boxes are incomplete
};

LaidOutPage lay_out(const Page& page, style::StyledTree styled, const RenderSetup& setup);

// The drawing records in CSS painting order: canvas background, then each box's background, border,
// text and children, clipped and grouped as overflow and opacity ask.
paint::DisplayList build_display_list(LaidOutPage& page, const Viewport& viewport);

// A page parsed and styled, kept with what it was made from, so that a next page whose HTML differs
// only inside the text of some elements takes the new text instead of being parsed and styled again.
struct KeptPage {
  std::string html;
  std::string extra_css;
  Viewport viewport;
  const text::FontCollection* fonts = nullptr;
  std::unique_ptr<Page> page;  // none until a page parsed; `styled` points into it
  style::StyledTree styled;
};

struct KeptDisplayList {
  paint::DisplayList list;
  bool reused = false;  // made from the kept page, not parsed and styled again
};

// The display list of `html` with `extra_css` (as prepare_page takes them) laid out in `setup`: from
// `kept` when only text changed, else parsed and styled whole; `kept` then holds this page, or none
// when it could not be parsed.
std::expected<KeptDisplayList, std::string> display_list_from(KeptPage& kept, std::string_view html,
                                                              std::string_view extra_css,
                                                              const RenderSetup& setup);

}  // namespace htmldraw::page
