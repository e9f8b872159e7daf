// Inline layout: white space processing, UAX #14 line breaking, line box heights and text alignment.
#include "htmldraw/layout/inline_formatting_context.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "htmldraw/layout/block_formatting_context.h"

namespace htmldraw::layout {

namespace {

constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
// The gap between an outside symbol marker and the item's content, beyond the symbol's own size.
constexpr int kMarkerPadding = 7;

bool collapses_spaces(WhiteSpace ws) {
  return ws == WhiteSpace::Normal || ws == WhiteSpace::NoWrap || ws == WhiteSpace::PreLine;
}

bool wraps(WhiteSpace ws) { return ws != WhiteSpace::NoWrap && ws != WhiteSpace::Pre; }

// A font's ascent, descent and line gap as lines use them: each rounded to whole pixels, as the reference
// engine rounds a font's metrics, so baselines and line boxes land on the same 1/64 px as its do.
struct LineMetrics {
  CSSPixels ascent = 0;
  CSSPixels descent = 0;
  CSSPixels line_gap = 0;

  CSSPixels content_height() const { return ascent + descent; }
};

// Halves up, without a call into libm: this runs for every text item on every line.
int round_half_up(double v) {
  const double shifted = v + 0.5;
  const int whole = static_cast<int>(shifted);
  return whole - (shifted < whole);
}

LineMetrics line_metrics_of(const FontMetrics& m) {
  return {round_half_up(m.ascent), round_half_up(m.descent), round_half_up(m.line_gap)};
}

// Space above and below the baseline a box of this style takes on a line: its font's ascent and descent
// with the leading of its line-height added on each side.
struct VerticalExtent {
  CSSPixels above = 0;
  CSSPixels below = 0;
};

CSSPixels used_line_height(const BoxStyle& style, const LineMetrics& metrics) {
  switch (style.line_height.kind) {
    case LineHeight::Kind::Number:
      // A number is kept as a percentage of the font size and resolved like one.
      return length_percentage_of(0, style.line_height.value * 100, CSSPixels(style.font.size));
    case LineHeight::Kind::Px:
      return CSSPixels(style.line_height.value);
    case LineHeight::Kind::Normal:
      break;
  }
  return metrics.content_height() + metrics.line_gap;
}

VerticalExtent extent_of(const BoxStyle& style, const LineMetrics& metrics) {
  CSSPixels leading = used_line_height(style, metrics) - metrics.content_height();
  // The leading above is floored to whole pixels and the rest goes below, as the reference engine splits it.
  CSSPixels above = (leading / 2).floor();
  return {metrics.ascent + above, metrics.descent + (leading - above)};
}

}  // namespace

void InlineFormattingContext::run(const AvailableSpace& available_space) {
  content_ = &inline_content();
  text_ = content_->text;
  build_items(available_space);
  bool intrinsic = available_space.width.is_intrinsic_sizing_constraint();
  CSSPixels available_width = available_space.width.to_px();
  const auto& root_used = state_.get(root_);
  if (!intrinsic && root_used.has_definite_width) available_width = root_used.content_width;
  break_lines(available_width, available_space.width.is_min_content());
  if (!intrinsic) truncate_lines(available_width);
  place_lines(available_width, intrinsic);
}

void InlineFormattingContext::collect_inline_content(InlineContent& content) const {
  std::string& text = content.text;
  bool after_collapsible_space = true;  // leading white space of the block is removed

  struct Frame {
    const Box* box;
    std::size_t next_child;
  };
  std::vector<Frame> stack{{&root_, 0}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next_child >= frame.box->children().size()) {
      if (frame.box != &root_)
        content.runs.push_back({Item::Kind::InlineEnd, frame.box, text.size(), text.size()});
      stack.pop_back();
      continue;
    }
    const Box& child = *frame.box->children()[frame.next_child++];
    if (child.is_out_of_flow()) {
      content.out_of_flow.emplace_back(&child, text.size());
      continue;
    }
    if (child.is_line_break()) {
      content.runs.push_back({Item::Kind::ForcedBreak, &child, text.size(), text.size() + 1});
      text += '\n';
      after_collapsible_space = true;
      continue;
    }
    if (child.is_text()) {
      WhiteSpace ws = child.style().white_space;
      std::size_t begin = text.size();
      // A marker's text leaves the white space around it as it was: the item's own text begins anew.
      const bool in_marker = frame.box->style().list_marker != ListMarker::None;
      const bool space_before_marker = after_collapsible_space;
      auto end_run = [&] {
        if (text.size() > begin) content.runs.push_back({Item::Kind::Text, &child, begin, text.size()});
      };
      for (char c : child.text()) {
        if (c == '\n' && !collapses_spaces(ws)) {
          end_run();
          content.runs.push_back({Item::Kind::ForcedBreak, &child, text.size(), text.size() + 1});
          text += '\n';
          begin = text.size();
          continue;
        }
        if (c == '\n' && ws == WhiteSpace::PreLine) {
          // A segment break in pre-line removes the spaces around it and breaks the line.
          while (text.size() > begin && text.back() == ' ') text.pop_back();
          end_run();
          content.runs.push_back({Item::Kind::ForcedBreak, &child, text.size(), text.size() + 1});
          text += '\n';
          begin = text.size();
          after_collapsible_space = true;
          continue;
        }
        bool is_space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
        if (collapses_spaces(ws)) {
          if (is_space) {
            if (!after_collapsible_space) text += ' ';
            after_collapsible_space = true;
          } else {
            text += c;
            after_collapsible_space = false;
          }
        } else {
          text += c == '\t' ? ' ' : c;
          after_collapsible_space = false;
        }
      }
      end_run();
      if (in_marker) after_collapsible_space = space_before_marker;
      continue;
    }
    if (!child.is_atomic_inline() && child.style().display == Display::Inline &&
        child.kind() == Box::Kind::Element) {
      content.runs.push_back({Item::Kind::InlineStart, &child, text.size(), text.size()});
      stack.push_back({&child, 0});
      continue;
    }
    content.runs.push_back(
        {Item::Kind::AtomicInline, &child, text.size(), text.size() + kObjectReplacement.size()});
    text += kObjectReplacement;
    after_collapsible_space = false;
  }
}

void InlineFormattingContext::size_atomic_inline(const Box& box, const AvailableSpace& available_space) {
  std::optional<CSSPixels> containing_width = available_space.width.definite_value();
  const auto& root_used = state_.get(root_);
  if (root_used.has_definite_width && !available_space.width.is_intrinsic_sizing_constraint()) {
    containing_width = root_used.content_width;
  }
  resolve_box_model(box, containing_width);
  auto& used = state_.get_mutable(box);
  CSSPixels extra = horizontal_box_extra(box);
  std::optional<CSSPixels> width = specified_content_width(box, containing_width);
  if (available_space.width.is_intrinsic_sizing_constraint()) {
    if (!width) {
      width = available_space.width.is_min_content() ? calculate_min_content_width(box)
                                                     : calculate_max_content_width(box);
    }
    used.content_width = clamp_content_width(box, *width, std::nullopt);
    return;
  }
  if (!width) {
    CSSPixels room = containing_width.value_or(kInfinity) - used.margin.left - used.margin.right - extra;
    width = calculate_fit_content_width(box, AvailableSize::definite(room));
  }
  used.content_width = clamp_content_width(box, *width, containing_width);
  used.has_definite_width = true;
  std::optional<CSSPixels> containing_height;
  if (root_used.has_definite_height) containing_height = root_used.content_height;
  layout_at_content_width(box, specified_content_height(box, containing_height), containing_height);
}

const InlineContent& InlineFormattingContext::inline_content() {
  auto& kept = context_.inline_contents[&root_];
  if (!kept) {
    auto content = std::make_shared<InlineContent>();
    collect_inline_content(*content);
    cut_text_runs(*content);
    kept = std::move(content);
  }
  return *kept;
}

void InlineFormattingContext::cut_text_runs(InlineContent& content) {
  const std::string_view text = content.text;
  auto& can_break = content.can_break;
  can_break.assign(text.size() + 1, false);
  for (const auto& o : context_.text.break_opportunities(text)) {
    if (o.offset <= text.size()) can_break[o.offset] = true;
  }
  content.first_text_item.reserve(content.runs.size() + 1);
  for (const auto& run : content.runs) {
    content.first_text_item.push_back(content.text_items.size());
    if (run.kind != Item::Kind::Text) continue;
    const auto& style = run.box->style();
    bool wrap = wraps(style.white_space);
    // word-break: break-all lets lines break between any two letters (not just before a space).
    bool break_all = wrap && style.word_break == WordBreak::BreakAll;
    auto break_all_at = [&](std::size_t offset) {
      return break_all && offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80 &&
             text[offset] != ' ' && text[offset - 1] != ' ';
    };
    std::size_t start = run.begin;
    for (std::size_t offset = run.begin + 1; offset <= run.end; ++offset) {
      bool cut = offset == run.end || (wrap && (can_break[offset] || break_all_at(offset)));
      if (!cut) continue;
      Item item;
      item.kind = Item::Kind::Text;
      item.box = run.box;
      item.begin = start;
      item.end = offset;
      std::string_view segment = text.substr(start, offset - start);
      item.width = context_.text.measure_width(segment, style.font);
      std::size_t trimmed = segment.find_last_not_of(' ');
      if (trimmed != segment.size() - 1) {
        std::string_view kept =
            trimmed == std::string_view::npos ? std::string_view() : segment.substr(0, trimmed + 1);
        item.hanging_width = item.width - (kept.empty() ? 0 : context_.text.measure_width(kept, style.font));
      }
      item.trailing_space_collapsible = collapses_spaces(style.white_space);
      item.break_after = wrap && (can_break[offset] || break_all_at(offset));
      content.text_items.push_back(item);
      start = offset;
    }
  }
  content.first_text_item.push_back(content.text_items.size());
}

void InlineFormattingContext::build_items(const AvailableSpace& available_space) {
  items_.clear();
  items_.reserve(content_->text_items.size() + content_->runs.size());
  const auto& can_break = content_->can_break;
  std::optional<CSSPixels> containing_width = available_space.width.definite_value();
  if (available_space.width.is_intrinsic_sizing_constraint()) containing_width = std::nullopt;

  for (std::size_t i = 0; i < content_->runs.size(); ++i) {
    const auto& run = content_->runs[i];
    switch (run.kind) {
      case Item::Kind::Text: {
        const auto first = content_->text_items.begin();
        items_.insert(items_.end(), first + static_cast<std::ptrdiff_t>(content_->first_text_item[i]),
                      first + static_cast<std::ptrdiff_t>(content_->first_text_item[i + 1]));
        break;
      }
      case Item::Kind::AtomicInline: {
        size_atomic_inline(*run.box, available_space);
        Item item;
        item.kind = Item::Kind::AtomicInline;
        item.box = run.box;
        item.begin = run.begin;
        item.end = run.end;
        item.width = state_.get(*run.box).margin_box_width();
        item.break_after = can_break[run.end];
        items_.push_back(item);
        break;
      }
      case Item::Kind::InlineStart:
      case Item::Kind::InlineEnd: {
        if (run.kind == Item::Kind::InlineStart) {
          resolve_box_model(*run.box, containing_width);
          if (run.box->style().list_marker != ListMarker::None) place_marker(*run.box);
        }
        const auto& used = state_.get(*run.box);
        Item item;
        item.kind = run.kind;
        item.box = run.box;
        item.begin = item.end = run.begin;
        item.width = run.kind == Item::Kind::InlineStart
                         ? used.margin.left + used.border.left + used.padding.left
                         : used.margin.right + used.border.right + used.padding.right;
        item.break_after =
            run.kind == Item::Kind::InlineEnd && can_break[run.begin] && wraps(run.box->style().white_space);
        items_.push_back(item);
        break;
      }
      case Item::Kind::ForcedBreak: {
        Item item;
        item.kind = Item::Kind::ForcedBreak;
        item.box = run.box;
        item.begin = run.begin;
        item.end = run.end;
        items_.push_back(item);
        break;
      }
    }
  }
}

// CSS Lists 3 section 3.5, marker positioning. An outside marker sits on the first line, left of the
// item's start edge, and takes no room on the line: its start margin puts it in place, its end margin
// gives the room back. A text marker ends at the edge; a symbol starts a fixed distance before it, from
// the font's ascent. A symbol inside the line takes whole pixels and half an em after them. Both
// distances are the reference engine's.
void InlineFormattingContext::place_marker(const Box& marker) {
  CSSPixels width = 0;
  for (const auto& child : marker.children()) {
    if (child->is_text()) width += context_.text.measure_width(child->text(), child->style().font);
  }
  auto& used = state_.get_mutable(marker);
  const bool symbol = marker.style().marker_symbol != MarkerSymbol::None;
  if (marker.style().list_marker == ListMarker::Inside) {
    if (!symbol) return;
    used.margin.left = 0;
    used.margin.right = CSSPixels(width.ceil()) - width + CSSPixels(marker.style().font.size / 2);
    return;
  }
  if (!symbol) {
    used.margin.left = -width;
    used.margin.right = 0;
    return;
  }
  const int ascent = round_half_up(context_.font_metrics(marker).ascent);
  const CSSPixels offset = ascent * 2 / 3 + kMarkerPadding + 1;
  used.margin.left = -offset;
  used.margin.right = offset - width;
}

void InlineFormattingContext::break_lines(CSSPixels available_width, bool min_content) {
  lines_.assign(1, LineBox{});
  extra_items_.clear();
  CSSPixels x = 0;
  auto start_new_line = [&] {
    lines_.push_back(LineBox{});
    x = 0;
  };
  for (const auto& original : items_) {
    const Item* item = &original;
    while (item) {
      LineBox* line = &lines_.back();
      if (item->kind == Item::Kind::ForcedBreak) {
        line->items.push_back({item, x});
        line->ended_by_forced_break = true;
        start_new_line();
        break;
      }
      bool fits = x + item->width - item->hanging_width <= available_width;
      bool zero_width_end = item->kind == Item::Kind::InlineEnd;
      if (!fits && !zero_width_end && !line->items.empty()) {
        // Break after the last item on this line that allows it; what follows moves down.
        int k = static_cast<int>(line->items.size()) - 1;
        while (k >= 0 && !line->items[k].item->break_after) --k;
        if (k >= 0) {
          std::vector<PlacedItem> moved(line->items.begin() + k + 1, line->items.end());
          line->items.resize(k + 1);
          start_new_line();
          line = &lines_.back();
          for (auto& placed : moved) {
            line->items.push_back({placed.item, x});
            x += placed.item->width;
          }
        }
        fits = x + item->width - item->hanging_width <= available_width;
      }
      // No break opportunity is left before it on this line: break inside the word, when allowed.
      if (!fits && item->kind == Item::Kind::Text && may_break_inside(*item, min_content)) {
        bool line_has_content = std::any_of(line->items.begin(), line->items.end(),
                                            [](const PlacedItem& p) { return p.item->width > 0; });
        std::size_t cut = fitting_prefix(*item, available_width - x, !line_has_content);
        if (cut > item->begin && cut < item->end) {
          Item* head = piece_of(*item, item->begin, cut);
          head->break_after = true;
          line->items.push_back({head, x});
          start_new_line();
          item = piece_of(*item, cut, item->end, item->width - head->width);
          continue;
        }
        if (cut == item->begin && line_has_content) {
          start_new_line();
          continue;
        }
      }
      line->items.push_back({item, x});
      x += item->width;
      item = nullptr;
    }
  }
  if (lines_.back().items.empty()) lines_.pop_back();
}

CSSPixels InlineFormattingContext::AlignedLine::baseline_of(const Box* box) const {
  for (const auto& [b, at] : baselines) {
    if (b == box) return at;
  }
  return 0;
}

InlineFormattingContext::AlignedLine InlineFormattingContext::align_boxes(const LineBox& line) {
  // One node per box on the line, parents before children; offsets grow downwards.
  struct Node {
    const Box* box;
    std::size_t parent;
    VerticalExtent extent;             // of the box and of what is aligned with it, around its own baseline
    CSSPixels shift = 0;               // its baseline below its parent's
    std::vector<std::size_t> pending;  // descendants aligned once this box's extent is known
  };
  auto text_extent = [&](const Box& box) {
    return extent_of(box.style(), line_metrics_of(context_.font_metrics(box)));
  };
  std::vector<Node> nodes{{&root_, 0, text_extent(root_), 0, {}}};
  auto unite = [](VerticalExtent& into, const VerticalExtent& e, CSSPixels shift) {
    into.above = std::max(into.above, e.above - shift);
    into.below = std::max(into.below, e.below + shift);
  };
  std::vector<const Box*> chain;
  auto node_of = [&](const Box* box) -> std::size_t {
    chain.clear();
    std::size_t parent = 0;
    for (; box && box != &root_; box = box->parent()) {
      auto it = std::find_if(nodes.begin(), nodes.end(), [&](const Node& n) { return n.box == box; });
      if (it != nodes.end()) {
        parent = static_cast<std::size_t>(it - nodes.begin());
        break;
      }
      chain.push_back(box);
    }
    // "Even empty inline boxes influence the line height": each box brings its own strut.
    for (auto b = chain.rbegin(); b != chain.rend(); ++b) {
      nodes.push_back({*b, parent, text_extent(**b), 0, {}});
      parent = nodes.size() - 1;
    }
    return parent;
  };
  for (const auto& placed : line.items) {
    const Item& item = *placed.item;
    if (item.kind == Item::Kind::Text) {
      unite(nodes[node_of(item.box->parent())].extent, text_extent(*item.box), 0);
    } else if (item.kind == Item::Kind::AtomicInline) {
      const auto& used = state_.get(*item.box);
      CSSPixels baseline = used.margin.top + used.border_box_height();
      if (used.first_baseline && item.box->style().overflow_y == Overflow::Visible) {
        baseline = used.margin.top + *used.first_baseline;
      }
      nodes.push_back(
          {item.box, node_of(item.box->parent()), {baseline, used.margin_box_height() - baseline}, 0, {}});
    } else if (item.kind == Item::Kind::InlineStart || item.kind == Item::Kind::InlineEnd) {
      node_of(item.box);
    }
  }

  auto shift_into = [&](std::size_t into, std::size_t child, CSSPixels shift) {
    nodes[child].shift += shift;
    unite(nodes[into].extent, nodes[child].extent, shift);
  };
  // A box's descendants that wait for its extent: text-top and text-bottom against its font, then top
  // and bottom against the aligned subtree, which a taller one of them extends at the other edge.
  auto align_pending = [&](std::size_t n) {
    if (nodes[n].pending.empty()) return;
    const LineMetrics font = line_metrics_of(context_.font_metrics(*nodes[n].box));
    bool top_or_bottom = false;
    for (std::size_t c : nodes[n].pending) {
      const VerticalAlign align = nodes[c].box->style().vertical_align;
      if (align == VerticalAlign::TextTop) {
        shift_into(n, c, nodes[c].extent.above - font.ascent);
      } else if (align == VerticalAlign::TextBottom) {
        shift_into(n, c, font.descent - nodes[c].extent.below);
      } else {
        top_or_bottom = true;
      }
    }
    if (!top_or_bottom) return;
    const VerticalExtent subtree = nodes[n].extent;
    VerticalExtent edges = subtree;
    for (std::size_t c : nodes[n].pending) {
      const VerticalExtent& e = nodes[c].extent;
      const VerticalAlign align = nodes[c].box->style().vertical_align;
      if (e.above + e.below <= edges.above + edges.below) continue;
      if (align == VerticalAlign::Top) edges = {subtree.above, e.above + e.below - subtree.above};
      if (align == VerticalAlign::Bottom) edges = {e.above + e.below - subtree.below, subtree.below};
    }
    for (std::size_t c : nodes[n].pending) {
      const VerticalAlign align = nodes[c].box->style().vertical_align;
      if (align == VerticalAlign::Top) shift_into(n, c, nodes[c].extent.above - edges.above);
      if (align == VerticalAlign::Bottom) shift_into(n, c, edges.below - nodes[c].extent.below);
    }
  };
  // Children come after their parents: walking back finishes every box before the box that holds it.
  for (std::size_t n = nodes.size(); n-- > 1;) {
    align_pending(n);
    const Box& box = *nodes[n].box;
    const std::size_t parent = nodes[n].parent;
    const auto& style = box.style();
    const auto parent_size = [&] {
      return LayoutUnit::from_float_round(nodes[parent].box->style().font.size);
    };
    CSSPixels shift = 0;
    if (style.vertical_align_length) {
      // "Percentages: refer to the line-height of the element itself."
      const CSSPixels line_height = used_line_height(style, line_metrics_of(context_.font_metrics(box)));
      shift = -style.vertical_align_length->resolve_or_zero(line_height);
    } else {
      switch (style.vertical_align) {
        case VerticalAlign::Baseline:
          break;
        // The parent's font size over 5 and over 3, and a pixel, as the reference engine shifts them.
        case VerticalAlign::Sub:
          shift = parent_size() / 5 + 1;
          break;
        case VerticalAlign::Super:
          shift = -(parent_size() / 3 + 1);
          break;
        case VerticalAlign::Middle:
          shift = (nodes[n].extent.above - nodes[n].extent.below) / 2 -
                  LayoutUnit::from_float_round(
                      static_cast<float>(context_.text.x_height(nodes[parent].box->style().font) / 2));
          break;
        case VerticalAlign::TextTop:
        case VerticalAlign::TextBottom:
          nodes[parent].pending.push_back(n);
          continue;
        case VerticalAlign::Top:
        case VerticalAlign::Bottom: {
          std::size_t a = parent;
          while (a != 0 && nodes[a].box->style().vertical_align != VerticalAlign::Top &&
                 nodes[a].box->style().vertical_align != VerticalAlign::Bottom) {
            a = nodes[a].parent;
          }
          nodes[a].pending.push_back(n);
          continue;
        }
      }
    }
    shift_into(parent, n, shift);
  }
  align_pending(0);

  AlignedLine aligned{nodes[0].extent.above, nodes[0].extent.below, {}};
  aligned.baselines.reserve(nodes.size());
  aligned.baselines.emplace_back(&root_, 0);
  for (std::size_t n = 1; n < nodes.size(); ++n) {
    aligned.baselines.emplace_back(nodes[n].box, aligned.baselines[nodes[n].parent].second + nodes[n].shift);
  }
  return aligned;
}

void InlineFormattingContext::place_lines(CSSPixels available_width, bool intrinsic) {
  content_width_ = 0;
  content_height_ = 0;
  auto& fragments = state_.fragments_of(root_);
  fragments.clear();
  auto& parts = state_.inline_box_parts_of(root_);
  parts.clear();
  const auto& root_used = state_.get(root_);
  CSSPixels origin_x = root_used.content_offset_x();
  CSSPixels origin_y = root_used.content_offset_y();
  const auto& root_style = root_.style();
  // Neighbouring items mostly come from one box: keep its metrics rather than ask the text stage again.
  const Box* metrics_box = nullptr;
  LineMetrics box_metrics;
  auto metrics_of = [&](const Box& box) -> const LineMetrics& {
    if (&box != metrics_box) {
      metrics_box = &box;
      box_metrics = line_metrics_of(context_.font_metrics(box));
    }
    return box_metrics;
  };

  std::map<const Box*, Rect> rects;  // inline and atomic boxes, in the root's border-box coordinates
  std::map<const Box*, CSSPixels> inline_start_x;
  std::optional<CSSPixels> first_baseline;
  CSSPixels y = 0;
  static_positions_.clear();
  std::size_t next_out_of_flow = 0;

  for (auto& line : lines_) {
    // Trailing white space is removed (collapsible) or hangs (preserved); either way it doesn't count.
    CSSPixels trim = 0;
    const Item* trimmed_item = nullptr;
    for (auto it = line.items.rbegin(); it != line.items.rend(); ++it) {
      const Item& item = *it->item;
      if (item.kind == Item::Kind::InlineEnd || item.kind == Item::Kind::ForcedBreak) continue;
      if (item.kind == Item::Kind::Text) {
        trim = item.hanging_width;
        trimmed_item = &item;
      }
      break;
    }
    CSSPixels line_width = 0;
    bool has_content = line.ended_by_forced_break;
    for (const auto& placed : line.items) {
      if (placed.item->kind == Item::Kind::ForcedBreak) continue;
      line_width = std::max(line_width, placed.x + placed.item->width);
      if (placed.item->kind == Item::Kind::AtomicInline) has_content = true;
      if (placed.item->kind == Item::Kind::Text && placed.item->width - placed.item->hanging_width > 0)
        has_content = true;
      if (placed.item->kind == Item::Kind::Text && !placed.item->trailing_space_collapsible)
        has_content = true;
    }
    line_width -= trim;
    content_width_ = std::max(content_width_, line_width);
    if (intrinsic) continue;
    if (!has_content) continue;

    // CSS Inline 4.1: the line box's height is from the highest to the lowest box aligned on the baseline.
    const AlignedLine aligned = align_boxes(line);
    const CSSPixels above = aligned.above;
    const CSSPixels below = aligned.below;
    CSSPixels baseline_y = y + above;
    if (!first_baseline) first_baseline = origin_y + baseline_y;

    CSSPixels shift = 0;
    if (is_finite(available_width)) {
      CSSPixels free = available_width - line_width;
      bool rtl = root_style.direction == Direction::Rtl;
      switch (root_style.text_align) {
        case TextAlign::Start:
          shift = rtl ? free : 0;
          break;
        case TextAlign::End:
          shift = rtl ? 0 : free;
          break;
        case TextAlign::Right:
        case TextAlign::WebkitRight:
          shift = free;
          break;
        case TextAlign::Center:
        case TextAlign::WebkitCenter:
          shift = free / 2;
          break;
        default:
          break;
      }
    }
    CSSPixels line_x = origin_x + shift;

    // Out-of-flow boxes whose place in the text falls on this line start where the next content would.
    std::size_t line_end = 0;
    for (const auto& placed : line.items) line_end = std::max(line_end, placed.item->end);
    while (next_out_of_flow < content_->out_of_flow.size() &&
           content_->out_of_flow[next_out_of_flow].second <= line_end) {
      auto [box, at] = content_->out_of_flow[next_out_of_flow++];
      CSSPixels x = line_x + line_width;
      bool content_before = false;
      for (const auto& placed : line.items) {
        if (placed.item->begin >= at) {
          x = line_x + placed.x;
          break;
        }
        content_before = content_before || placed.item->width > 0;
      }
      // A block-level box starts a line of its own: the next one, after what precedes it on this one.
      if (!box->style().inline_level_before_blockified) {
        static_positions_.emplace_back(box,
                                       Point{origin_x, origin_y + (content_before ? baseline_y + below : y)});
        continue;
      }
      static_positions_.emplace_back(box, Point{x, origin_y + y});
    }

    TextFragment* open_fragment = nullptr;
    for (const auto& placed : line.items) {
      const Item& item = *placed.item;
      if (item.kind != Item::Kind::Text) open_fragment = nullptr;
      switch (item.kind) {
        case Item::Kind::Text: {
          const LineMetrics& metrics = metrics_of(*item.box);
          std::string_view text =
              item.ellipsis ? kEllipsis : std::string_view(text_.data() + item.begin, item.end - item.begin);
          CSSPixels width = item.width;
          if (&item == trimmed_item && item.trailing_space_collapsible) {
            text = text.substr(0, text.find_last_not_of(' ') + 1);
            width -= item.hanging_width;
          }
          if (open_fragment && open_fragment->box == item.box) {
            open_fragment->text.append(text);
            open_fragment->rect.width = line_x + placed.x + width - open_fragment->rect.x;
            break;
          }
          TextFragment fragment;
          fragment.box = item.box;
          fragment.text = std::string(text);
          fragment.rect = {line_x + placed.x,
                           origin_y + baseline_y + aligned.baseline_of(item.box->parent()) - metrics.ascent,
                           width, metrics.content_height()};
          fragment.baseline = metrics.ascent;
          fragments.push_back(std::move(fragment));
          open_fragment = &fragments.back();
          break;
        }
        case Item::Kind::AtomicInline: {
          auto& used = state_.get_mutable(*item.box);
          CSSPixels baseline = used.margin.top + used.border_box_height();
          if (used.first_baseline && item.box->style().overflow_y == Overflow::Visible) {
            baseline = used.margin.top + *used.first_baseline;
          }
          rects[item.box] = {
              line_x + placed.x + used.margin.left,
              origin_y + baseline_y + aligned.baseline_of(item.box) - baseline + used.margin.top,
              used.border_box_width(), used.border_box_height()};
          break;
        }
        case Item::Kind::InlineStart:
          inline_start_x[item.box] = line_x + placed.x + state_.get(*item.box).margin.left;
          break;
        case Item::Kind::InlineEnd:
        default:
          break;
      }
    }
    // Inline boxes: a part on each line they appear on, and one rectangle for all of them; their content
    // area is their font's.
    for (const auto& [box, box_shift] : aligned.baselines) {
      if (box == &root_ || box->is_atomic_inline()) continue;
      const auto& used = state_.get(*box);
      const LineMetrics& metrics = metrics_of(*box);
      const CSSPixels box_baseline = origin_y + baseline_y + box_shift;
      CSSPixels top = box_baseline - metrics.ascent - used.padding.top - used.border.top;
      CSSPixels bottom = box_baseline + metrics.descent + used.padding.bottom + used.border.bottom;
      bool first = false;
      const PlacedItem* end = nullptr;
      for (const auto& p : line.items) {
        if (p.item->box != box) continue;
        first = first || p.item->kind == Item::Kind::InlineStart;
        if (p.item->kind == Item::Kind::InlineEnd) end = &p;
      }
      CSSPixels left = first && inline_start_x.count(box) ? inline_start_x[box] : line_x;
      CSSPixels right = end ? line_x + end->x + end->item->width - used.margin.right : line_x + line_width;
      Rect part{left, top, std::max<CSSPixels>(0, right - left), bottom - top};
      parts.push_back({box, part, first, end != nullptr});
      auto [it, inserted] = rects.try_emplace(box, part);
      if (!inserted) {
        Rect& r = it->second;
        CSSPixels x0 = std::min(r.x, part.x), y0 = std::min(r.y, part.y);
        CSSPixels x1 = std::max(r.x + r.width, part.x + part.width),
                  y1 = std::max(r.y + r.height, part.y + part.height);
        r = {x0, y0, x1 - x0, y1 - y0};
      }
    }
    y = baseline_y + below;
  }
  content_height_ = y;
  if (intrinsic) return;
  for (; next_out_of_flow < content_->out_of_flow.size(); ++next_out_of_flow)
    static_positions_.emplace_back(content_->out_of_flow[next_out_of_flow].first,
                                   Point{origin_x, origin_y + y});

  for (const auto& [box, rect] : rects) {
    auto& used = state_.get_mutable(*box);
    Point parent_origin;
    if (box->parent() != &root_) {
      auto it = rects.find(box->parent());
      if (it != rects.end()) parent_origin = {it->second.x, it->second.y};
    }
    used.offset = {rect.x - parent_origin.x, rect.y - parent_origin.y};
    if (!box->is_atomic_inline()) {
      used.content_width = std::max<CSSPixels>(0, rect.width - horizontal_box_extra(*box));
      used.content_height = std::max<CSSPixels>(0, rect.height - vertical_box_extra(*box));
    }
    apply_relative_offset(*box, used, root_used.content_width, std::nullopt);
  }
  if (first_baseline) state_.get_mutable(root_).first_baseline = first_baseline;
}

void InlineFormattingContext::record_static_positions() {
  for (const auto& [box, point] : static_positions_) {
    state_.set_static_position(*box, {&root_, point, {}, {}});
  }
}

}  // namespace htmldraw::layout
