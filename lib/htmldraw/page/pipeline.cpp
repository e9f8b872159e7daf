// parse → style → box tree → layout, and the public render/measure built on it.
#include "htmldraw/page/pipeline.h"

#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "htmldraw/dom/text_edits.h"
#include "htmldraw/layout/formatting_context.h"
#include "htmldraw/page/box_effects.h"
#include "htmldraw/page/font_units.h"
#include "htmldraw/page/images.h"
#include "htmldraw/page/transform_3d.h"
#include "htmldraw/paint/svg_bounds.h"

namespace htmldraw {
namespace {

// Puts the boxes in document order and gives every element that has no box (display: none, inside one,
// display: contents) an empty box at the canvas origin, as a browser's getBoundingClientRect() does. The
// children of SVG and MathML elements are drawn by their root: of those only an svg's elements with an id
// are listed (measured, or empty where nothing of them is drawn).
void add_unrendered_elements(Measurement& out, const dom::Document& document,
                             const std::unordered_set<dom::NodeId>& unmeasured = {}) {
  if (document.root == dom::kNoNode) return;
  std::unordered_map<dom::NodeId, std::vector<std::size_t>> measured;
  for (std::size_t i = 0; i < out.boxes.size(); ++i) measured[out.boxes[i].node].push_back(i);
  std::vector<ElementBox> ordered;
  std::vector<std::size_t> new_index(out.boxes.size(), 0);
  std::vector<bool> placed(out.boxes.size(), false);
  std::vector<dom::NodeId> pending{document.root};
  while (!pending.empty()) {
    const dom::NodeId id = pending.back();
    pending.pop_back();
    const dom::Node& node = document.node(id);
    if (!node.is_element()) continue;
    if (auto it = measured.find(id); it != measured.end()) {
      for (std::size_t i : it->second) {
        new_index[i] = ordered.size();
        placed[i] = true;
        ordered.push_back(std::move(out.boxes[i]));
      }
    } else if (!document.inside_svg(id) || (!node.id.empty() && !unmeasured.contains(id))) {
      ElementBox box;
      box.node = id;
      box.tag = node.tag;
      box.id = node.id;
      ordered.push_back(std::move(box));
    }
    if (node.ns != dom::Namespace::html && node.ns != dom::Namespace::svg) continue;
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) pending.push_back(*it);
  }
  for (std::size_t i = 0; i < out.boxes.size(); ++i) {
    if (placed[i]) continue;
    new_index[i] = ordered.size();
    ordered.push_back(std::move(out.boxes[i]));
  }
  for (auto& box : ordered) {
    for (auto& run : box.text_runs) run.container = new_index[run.container];
  }
  out.boxes = std::move(ordered);
}

// The elements with an id inside the svg `svg`, in document order, each where the picture drawn into
// `rect` (in the svg box's own px, which `placed` maps to the canvas) puts it; those with nothing drawn
// are left to add_unrendered_elements.
// The SVG renderer's bounds of a transformed element are wider than the box a browser maps through the
// transform, so such elements (and those inside a transformed group or a nested svg) are not measured: they
// go into `unmeasured`, listed nowhere, rather than given a box that is wrong.
std::size_t add_svg_element_boxes(Measurement& out, const style::StyledTree& styled, style::StyledId svg,
                                  const paint::Image& picture, const paint::Rect& rect,
                                  const Transform& placed, std::unordered_set<dom::NodeId>& unmeasured) {
  const std::size_t before = out.boxes.size();
  std::vector<dom::NodeId> named;
  std::vector<std::string> ids;
  std::vector<std::pair<style::StyledId, bool>> pending;
  for (auto it = styled.node(svg).children.rbegin(); it != styled.node(svg).children.rend(); ++it)
    pending.push_back({*it, false});
  while (!pending.empty()) {
    auto [id, transformed] = pending.back();
    pending.pop_back();
    const style::StyledNode& node = styled.node(id);
    if (node.is_text || styled.is_pseudo(id)) continue;
    const dom::Node& element = styled.dom_node(id);
    transformed = transformed || element.tag == "svg" || element.attribute("transform") ||
                  !node.style->transform.functions.empty();
    if (!element.id.empty()) {
      if (transformed) {
        unmeasured.insert(node.dom);
      } else {
        named.push_back(node.dom);
        ids.push_back(element.id);
      }
    }
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
      pending.push_back({*it, transformed});
  }
  const auto bounds = paint::svg_element_bounds(picture, rect, ids);
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (!bounds[i]) continue;
    ElementBox box;
    box.node = named[i];
    box.tag = styled.document->node(named[i]).tag;
    box.id = ids[i];
    box.width = bounds[i]->width;
    box.height = bounds[i]->height;
    box.transform = page::compose(placed, paint::PushTransform{{1, 0, 0, 1, bounds[i]->x, bounds[i]->y}});
    out.boxes.push_back(std::move(box));
  }
  return out.boxes.size() - before;
}

std::string pseudo_element_tag(css::PseudoElement pseudo) {
  switch (pseudo) {
    case css::PseudoElement::before:
      return "::before";
    case css::PseudoElement::after:
      return "::after";
    case css::PseudoElement::marker:
      return "::marker";
    case css::PseudoElement::first_letter:
      return "::first-letter";
    default:
      return {};
  }
}

}  // namespace

std::expected<Page, std::string> prepare_page(std::string_view html, std::string_view extra_css,
                                              css::ParseCache* parsed) {
  auto document = dom::parse_html(html);
  if (!document) return std::unexpected(document.error());
  Page page{std::move(*document), {}};
  if (!extra_css.empty()) {
    page.sheets.push_back(parsed != nullptr
                              ? parsed->sheet(extra_css)
                              : std::make_shared<const css::StyleSheet>(css::parse_stylesheet(extra_css)));
  }
  return page;
}

namespace page {

style::StyledTree style_page(const Page& page, const Viewport& viewport, const text::FontCollection* fonts,
                             css::ParseCache* parsed) {
  std::vector<const css::StyleSheet*> sheets;
  for (const auto& sheet : page.sheets) sheets.push_back(sheet.get());
  css::Viewport css_viewport{static_cast<float>(viewport.width), static_cast<float>(viewport.height),
                             viewport.root_font_size, viewport.device_pixel_ratio};
  std::optional<FontUnits> units;
  if (fonts != nullptr) units.emplace(*fonts);
  return style::build_styled_tree(page.document, sheets, css_viewport, units ? &*units : nullptr, parsed);
}

style::StyledTree styled_for(const Page& page, const RenderSetup& setup) {
  style::StyledTree styled = style_page(page, setup.viewport, &setup.fonts, setup.parse_cache);
  if (setup.undrawn != nullptr) *setup.undrawn = styled.undrawn;
  return styled;
}

LaidOutPage lay_out(const Page& page, style::StyledTree styled, const RenderSetup& setup) {
  LaidOutPage out;
  out.page = &page;
  out.styled = std::move(styled);
  out.boxes = build_box_tree(out.styled, setup.resources);
  out.resources = setup.resources;
  out.measurer = std::make_unique<FontMeasurer>(setup.fonts, setup.shape_cache);
  if (page.document.dropped_too_deep > 0) {
    out.warnings.push_back(fmt::format("{} elements nested too deep were dropped by the parser",
                                       page.document.dropped_too_deep));
  }
  if (out.boxes.elements_over_depth_cap > 0) {
    out.warnings.push_back(fmt::format("{} elements nested deeper than {} levels are not laid out",
                                       out.boxes.elements_over_depth_cap,
                                       layout::BoxTreeBuilder::kDefaultMaxDepth));
  }
  if (!out.boxes.root) return out;
  layout::LayoutContext context(*out.measurer);
  context.deadline = setup.deadline;
  layout::layout_tree(*out.boxes.root, context, out.state,
                      {layout::AvailableSize::definite(setup.viewport.width),
                       layout::AvailableSize::definite(setup.viewport.height)});
  out.past_deadline = context.expired;
  return out;
}

std::expected<KeptDisplayList, std::string> display_list_from(KeptPage& kept, std::string_view html,
                                                              std::string_view extra_css,
                                                              const RenderSetup& setup) {
  // The styled tree reads each text from the document; nothing in styling depends on what the text
  // says once it is neither empty nor white space, which is all a changed text may be.
  const bool reused = kept.page != nullptr && kept.extra_css == extra_css && kept.fonts == &setup.fonts &&
                      kept.viewport == setup.viewport &&
                      dom::replace_changed_text(kept.page->document, kept.html, html);
  if (reused) {
    kept.html.assign(html);
  } else {
    // The old page goes before the new one is made, so two pages are never held at once.
    kept.styled = {};
    kept.page.reset();
    auto page = prepare_page(html, extra_css, setup.parse_cache);
    if (!page) return std::unexpected(page.error());
    kept.page = std::make_unique<Page>(std::move(*page));
    kept.styled = style_page(*kept.page, setup.viewport, &setup.fonts, setup.parse_cache);
    kept.html.assign(html);
    kept.extra_css.assign(extra_css);
    kept.viewport = setup.viewport;
    kept.fonts = &setup.fonts;
  }
  if (setup.undrawn != nullptr) *setup.undrawn = kept.styled.undrawn;
  LaidOutPage laid_out = lay_out(*kept.page, std::move(kept.styled), setup);
  std::expected<KeptDisplayList, std::string> out;
  if (laid_out.past_deadline) {
    out = std::unexpected(std::string(paint::DEADLINE_TEXT));
  } else {
    out = KeptDisplayList{build_display_list(laid_out, setup.viewport), reused};
  }
  kept.styled = std::move(laid_out.styled);
  return out;
}

}  // namespace page

std::expected<paint::Picture, std::string> render(const Page& page, const RenderSetup& setup) {
  auto laid_out = page::lay_out(page, page::styled_for(page, setup), setup);
  if (laid_out.past_deadline) return std::unexpected(std::string(paint::DEADLINE_TEXT));
  auto list = page::build_display_list(laid_out, setup.viewport);
  return paint::raster(list, setup.viewport.width, setup.viewport.height, setup.deadline, setup.raster_cache);
}

std::expected<paint::Picture, std::string> render_html(std::string_view html, std::string_view extra_css,
                                                       const RenderSetup& setup) {
  auto page = prepare_page(html, extra_css);
  if (!page) return std::unexpected(page.error());
  return render(*page, setup);
}

std::expected<Measurement, std::string> measure(const Page& page, const RenderSetup& setup) {
  auto laid_out = page::lay_out(page, page::styled_for(page, setup), setup);
  if (laid_out.past_deadline) return std::unexpected(std::string(paint::DEADLINE_TEXT));
  Measurement out;
  out.warnings = laid_out.warnings;
  if (!laid_out.boxes.root) {
    add_unrendered_elements(out, page.document);
    return out;
  }

  // Walk the box tree with canvas origins; text runs go to the nearest element.
  struct Visit {
    const layout::Box* box;
    layout::Point parent_origin;
    int element;                    // index in out.boxes of the nearest element box, -1 above the root
    Transform transform;            // the ancestors' transforms, in canvas px
    page::Perspective perspective;  // the nearest element's, which its children are seen through
  };
  std::vector<Visit> pending{{laid_out.boxes.root.get(), {0, 0}, -1, {}, {}}};
  float root_font_size = laid_out.styled.node(laid_out.styled.root).style->font_size;
  std::unordered_map<const layout::Box*, int> element_of;
  struct PlacedFragment {
    const layout::TextFragment* fragment;
    layout::Point container_origin;
    int container;  // the nearest element of the box that holds the lines
  };
  std::vector<layout::Point> element_origins;
  std::unordered_set<dom::NodeId> unmeasured;  // inside an svg, with an id, but not measured
  std::vector<PlacedFragment> placed;
  while (!pending.empty()) {
    Visit v = pending.back();
    pending.pop_back();
    const auto& used = laid_out.state.get(*v.box);
    layout::Point origin{v.parent_origin.x + used.offset.x, v.parent_origin.y + used.offset.y};
    int element = v.element;
    Transform transform = v.transform;
    page::Perspective perspective = v.perspective;
    if (v.box->node() >= 0 && !v.box->is_text()) {
      auto styled_id = static_cast<style::StyledId>(v.box->node());
      const auto& dom_node = laid_out.styled.dom_node(styled_id);
      ElementBox box;
      box.node = laid_out.styled.node(styled_id).dom;
      if (laid_out.styled.is_pseudo(styled_id)) {
        // A pseudo-element's box belongs to its element; it is named as its selector names it.
        box.tag = pseudo_element_tag(laid_out.styled.node(styled_id).pseudo);
      } else {
        box.tag = dom_node.tag;
        box.id = dom_node.id;
      }
      box.width = static_cast<float>(used.border_box_width());
      box.height = static_cast<float>(used.border_box_height());
      const auto& style = *laid_out.styled.node(styled_id).style;
      paint::Rect border_box{static_cast<float>(origin.x), static_cast<float>(origin.y), box.width,
                             box.height};
      auto context = page::value_context(style, root_font_size, setup.viewport);
      paint::Rect reference = border_box;
      if (page::transforms_content_box(style)) {
        reference = {border_box.x + used.content_offset_x().to_float(),
                     border_box.y + used.content_offset_y().to_float(), used.content_width.to_float(),
                     used.content_height.to_float()};
      }
      if (auto own = page::box_transform(style, reference, context, v.perspective))
        transform = page::compose(transform, own->push);
      Transform placed =
          page::compose(transform, paint::PushTransform{{1, 0, 0, 1, border_box.x, border_box.y}});
      if (const auto* pieces = laid_out.state.column_pieces(*v.box)) {
        // A box cut between columns is measured as the browser measures it: around all its pieces.
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        for (std::size_t i = 0; i < pieces->size(); ++i) {
          const layout::ColumnPiece& p = (*pieces)[i];
          const float px = p.shift.x.to_float(), py = p.top.to_float();
          x0 = i == 0 ? px : std::min(x0, px);
          y0 = i == 0 ? py : std::min(y0, py);
          x1 = i == 0 ? px + box.width : std::max(x1, px + box.width);
          y1 = i == 0 ? py + p.height.to_float() : std::max(y1, py + p.height.to_float());
        }
        placed = page::compose(placed, paint::PushTransform{{1, 0, 0, 1, x0, y0}});
        box.width = x1 - x0;
        box.height = y1 - y0;
      }
      box.transform = placed;
      perspective = page::box_perspective(style, border_box, context);
      out.boxes.push_back(std::move(box));
      element_origins.push_back(origin);
      element = static_cast<int>(out.boxes.size()) - 1;
      if (auto picture = laid_out.boxes.images.find(v.box->node());
          picture != laid_out.boxes.images.end() && dom_node.ns == dom::Namespace::svg) {
        const paint::Rect content{used.content_offset_x().to_float(), used.content_offset_y().to_float(),
                                  used.content_width.to_float(), used.content_height.to_float()};
        const std::size_t added = add_svg_element_boxes(
            out, laid_out.styled, styled_id, *picture->second,
            page::place_picture(*picture->second, content, style, context), placed, unmeasured);
        element_origins.insert(element_origins.end(), added, origin);  // one for each box, none holds text
      }
    }
    if (element >= 0) element_of[v.box] = element;
    if (const auto* fragments = laid_out.state.fragments(*v.box)) {
      for (const auto& f : *fragments) placed.push_back({&f, origin, element});
    }
    const auto& children = v.box->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      pending.push_back({it->get(), origin, element, transform, perspective});
  }
  // A run belongs to the element its text is in (a span, say), not to the block that holds the lines.
  // Each run also names the element that holds its line: that box is what the text has to fit.
  for (const auto& [f, origin, container] : placed) {
    if (f->text.empty()) continue;
    // A box restyled for its block's first line stands for the box it shows.
    const layout::Box* owner = f->box->parent();
    while (owner && !element_of.count(&owner->shown())) owner = owner->parent();
    if (!owner) continue;
    owner = &owner->shown();
    TextRun run{f->text, static_cast<float>(origin.x + f->rect.x), static_cast<float>(origin.y + f->rect.y),
                static_cast<float>(f->rect.width), static_cast<float>(f->rect.height)};
    const int holder = container >= 0 ? container : element_of[owner];
    run.container = static_cast<std::size_t>(holder);
    const layout::Point& holder_origin = element_origins[static_cast<std::size_t>(holder)];
    run.container_x = static_cast<float>(origin.x + f->rect.x - holder_origin.x);
    run.container_y = static_cast<float>(origin.y + f->rect.y - holder_origin.y);
    out.boxes[element_of[owner]].text_runs.push_back(std::move(run));
  }
  add_unrendered_elements(out, page.document, unmeasured);
  return out;
}

}  // namespace htmldraw
