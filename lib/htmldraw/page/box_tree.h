// Turns the styled tree into the layout box tree: computed values become the layout's used-for-layout style,
// text is transformed as text-transform asks, <br> becomes a line break.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "htmldraw/layout/box.h"
#include "htmldraw/page/page.h"
#include "htmldraw/style/computed.h"
#include "htmldraw/style/styled_tree.h"

namespace htmldraw::page {

struct BoxTree {
  std::unique_ptr<layout::Box> root;  // null for an empty document; Box::node() is the StyledId
  std::size_t elements_over_depth_cap = 0;
  // The picture of each replaced element (<img>, inline <svg>), by StyledId; an <img> whose picture
  // isn't there has none and draws nothing.
  std::unordered_map<int, std::shared_ptr<const paint::Image>> images;
};

BoxTree build_box_tree(const style::StyledTree& tree, const Resources* resources = nullptr);

layout::BoxStyle box_style_from(const style::ComputedStyle& style);

// text-transform with full Unicode case mapping, tailored to the language (a lang attribute's value).
std::string transform_text(std::string_view text, style::TextTransform transform, std::string_view language);

}  // namespace htmldraw::page
