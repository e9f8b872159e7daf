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
constexpr std::string_view kSoftHyphen = "\xC2\xAD";
// What a line broken at a soft hyphen ends in: U+2010 HYPHEN, which the reference engine draws where the
// font has it (the shipped fonts do).
constexpr std::string_view kHyphen = "\xE2\x80\x90";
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
  CSSPixels height() const { return above + below; }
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

// CSS 2.1 §10.8.1: "The baseline of an 'inline-block' is the baseline of its last line box in the
// normal flow, unless it has either no in-flow line boxes or if its 'overflow' property has a computed
// value other than 'visible', in which case the baseline is the bottom margin edge." From the top of the
// margin box; flex and grid containers, which keep no last line, sit on their first baseline.
CSSPixels atomic_inline_baseline(const Box& box, const UsedValues& used) {
  const auto& baseline = used.last_baseline ? used.last_baseline : used.first_baseline;
  if (baseline && box.style().overflow_y == Overflow::Visible) return used.margin.top + *baseline;
  return used.margin_box_height();
}

// CSS Inline 5: the root's own font and line-height, which every line box starts from.
VerticalExtent strut_of(LayoutContext& context, const Box& root) {
  return extent_of(root.style(), line_metrics_of(context.font_metrics(root)));
}

}  // namespace

void InlineFormattingContext::run(const AvailableSpace& available_space) {
  content_ = &inline_content();
  text_ = content_->text;
  first_line_restyled_ = false;
  bool intrinsic = available_space.width.is_intrinsic_sizing_constraint();
  CSSPixels available_width = available_space.width.to_px();
  const auto& root_used = state_.get(root_);
  if (!intrinsic && root_used.has_definite_width) available_width = root_used.content_width;
  // CSS Text 8.1: text-indent moves the first line's start; a percentage is of the block's width.
  first_line_indent_ = root_.style().text_indent.resolve_or_zero(
      intrinsic ? std::nullopt : std::optional<CSSPixels>(available_width));
  if (content_->first_line) {
    break_lines_after_first(available_space, available_width, available_space.width.is_min_content());
  } else {
    build_items(available_space);
    break_lines(available_width, available_space.width.is_min_content());
  }
  if (!intrinsic) truncate_lines(available_width);
  place_lines(available_width, intrinsic);
}

void InlineFormattingContext::collect_inline_content(InlineContent& content) const {
  std::string& text = content.text;
  bool after_collapsible_space = true;  // leading white space of the block is removed

  // As the first line shows it, each text, inline box and line break is a box restyled for that line,
  // under the restyled box of its parent; atomic inlines and out-of-flow boxes stay themselves.
  const bool restyle = content.restyled_root != nullptr;
  struct Frame {
    const Box* box;
    std::size_t next_child;
    const Box* shown;  // the box as this content shows it
  };
  std::vector<Frame> stack{{&root_, 0, restyle ? content.restyled_root : &root_}};
  auto shown_as = [&](const Box& child, const Frame& parent) -> const Box& {
    const BoxStyle* own = child.first_line_style();
    BoxStyle style = child.kind() != Box::Kind::Element
                         ? inherited_style(parent.shown->style(), Display::Inline)
                     : own ? *own
                           : child.style();
    const Box* under = parent.box == &root_ ? &root_ : parent.shown;
    return *content.restyled.emplace_back(Box::restyled(child, std::move(style), under));
  };
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next_child >= frame.box->children().size()) {
      if (frame.box != &root_)
        content.runs.push_back({Item::Kind::InlineEnd, frame.shown, text.size(), text.size()});
      stack.pop_back();
      continue;
    }
    const Box& original = *frame.box->children()[frame.next_child++];
    const bool restyled = restyle && !original.is_out_of_flow() && !original.is_floating() &&
                          (original.is_text() || original.is_line_break() ||
                           (!original.is_atomic_inline() && original.style().display == Display::Inline &&
                            original.kind() == Box::Kind::Element));
    const Box& child = restyled ? shown_as(original, frame) : original;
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
          text += c;
          after_collapsible_space = false;
        }
      }
      end_run();
      if (in_marker) after_collapsible_space = space_before_marker;
      continue;
    }
    if (child.is_floating()) {
      content.runs.push_back({Item::Kind::Float, &child, text.size(), text.size()});
      continue;
    }
    if (!child.is_atomic_inline() && child.style().display == Display::Inline &&
        child.kind() == Box::Kind::Element) {
      content.runs.push_back({Item::Kind::InlineStart, &child, text.size(), text.size()});
      stack.push_back({&original, 0, &child});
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
  std::optional<CSSPixels> containing_height;
  if (root_used.has_definite_height) {
    containing_height = root_used.content_height;
  } else {
    // CSS 2 §10.1: percentages skip anonymous block boxes for the nearest box that isn't one.
    const Box* block = &root_;
    while (block->node() < 0 && block->table_part() == Box::TablePart::None && block->parent()) {
      block = block->parent();
      if (const auto& u = state_.get(*block); u.has_definite_height) containing_height = u.content_height;
      if (containing_height) break;
    }
  }
  std::optional<CSSPixels> height = specified_content_height(box, containing_height);
  // CSS Sizing 4 §5.1: with one size automatic, the ratio gives it from the other (a replaced box sizes
  // itself from its natural sizes).
  const bool ratio = box.style().aspect_ratio && !box.is_replaced();
  if (!width && height && ratio) width = content_width_from_height(box, *height);
  // A picture's natural ratio carries a height its containing block resolves (a percentage) over to its
  // width, which its own sizing, blind to that block, can't.
  if (!width && height && box.is_replaced() && box.style().replaced->ratio)
    width = *height * *box.style().replaced->ratio;
  if (available_space.width.is_intrinsic_sizing_constraint()) {
    if (!width && available_space.width.is_min_content()) width = compressible_min_content_width(box);
    if (!width) {
      width = available_space.width.is_min_content() ? calculate_min_content_width(box)
                                                     : calculate_max_content_width(box);
    }
    used.content_width = clamp_content_width(box, *width, std::nullopt);
    return;
  }
  CSSPixels room = containing_width.value_or(kInfinity) - used.margin.left - used.margin.right - extra;
  if (box.style().is_table()) width = table_width(box, width, room);
  if (!width) width = calculate_fit_content_width(box, AvailableSize::definite(room));
  used.content_width = clamp_content_width(box, *width, containing_width);
  if (box.style().is_table())
    used.content_width = std::max(used.content_width, calculate_min_content_width(box));
  used.has_definite_width = true;
  bool through_ratio = true;
  if (!height && ratio) {
    auto from_ratio = automatic_height_through_ratio(box, used.content_width, containing_height);
    height = from_ratio.height;
    through_ratio = from_ratio.through_ratio;
  }
  layout_at_content_width(box, height, containing_height, through_ratio);
}

const InlineContent& InlineFormattingContext::inline_content() {
  auto& kept = context_.inline_contents[&root_];
  if (!kept) {
    auto content = std::make_shared<InlineContent>();
    collect_inline_content(*content);
    cut_text_runs(*content);
    if (const BoxStyle* style = first_line_style()) {
      auto first = std::make_shared<InlineContent>();
      first->restyled_root = first->restyled.emplace_back(Box::restyled(root_, *style, root_.parent())).get();
      collect_inline_content(*first);
      // The lines after the first go on from where it ends in the same text: both must run alike.
      if (first->text.size() == content->text.size() && first->runs.size() == content->runs.size()) {
        cut_text_runs(*first);
        if (first->text_items.size() == content->text_items.size()) content->first_line = std::move(first);
      }
    }
    kept = std::move(content);
  }
  return *kept;
}

const BoxStyle* InlineFormattingContext::first_line_style() const {
  if (const BoxStyle* own = root_.first_line_style()) return own;
  const Box* parent = root_.parent();
  if (root_.kind() != Box::Kind::Anonymous || !parent || !parent->first_line_style()) return nullptr;
  for (const auto& child : parent->children()) {
    if (child.get() == &root_) return parent->first_line_style();
    if (!child->is_out_of_flow() && !child->is_floating()) return nullptr;
  }
  return nullptr;
}

void InlineFormattingContext::break_lines_after_first(const AvailableSpace& available_space,
                                                      CSSPixels available_width, bool min_content) {
  const InlineContent& own = *content_;
  const InlineContent& first = *own.first_line;
  content_ = &first;
  text_ = first.text;
  build_items(available_space);
  // The floats the lines meet are placed again by the second breaking, in the area they share with
  // the lines of the blocks around.
  const std::size_t floats_before = float_frame().area->size();
  break_lines(available_width, min_content);
  float_frame().area->truncate(floats_before);
  // Where the first line ends: after a whole item, or inside a word broken there.
  std::vector<Item> restyled = std::move(items_);
  std::size_t whole = 0;
  std::optional<Item> head;
  if (!lines_.empty() && !lines_.front().items.empty()) {
    const Item* last = lines_.front().items.back().item;
    if (last >= restyled.data() && last < restyled.data() + restyled.size()) {
      whole = static_cast<std::size_t>(last - restyled.data()) + 1;
    } else {
      // A piece: of a word broken inside, or a tab as wide as where it was placed.
      while (whole < restyled.size() && restyled[whole].end < last->end) ++whole;
      if (whole < restyled.size() && restyled[whole].end == last->end) {
        ++whole;
      } else {
        head = *last;
      }
    }
  }
  content_ = &own;
  build_items(available_space);
  if (items_.size() != restyled.size()) {
    text_ = own.text;
    break_lines(available_width, min_content);
    return;
  }
  const std::size_t end = head ? head->end : whole > 0 ? restyled[whole - 1].end : 0;
  mixed_text_.assign(first.text, 0, end);
  mixed_text_.append(own.text, end);
  text_ = mixed_text_;
  std::vector<Item> items(restyled.begin(), restyled.begin() + static_cast<std::ptrdiff_t>(whole));
  std::size_t rest = whole;
  if (head) {
    items.push_back(*head);
    items.push_back(*piece_of(items_[whole], head->end, items_[whole].end));
    ++rest;
  }
  const std::size_t restyled_count = items.size() - (head ? 1 : 0);
  if (restyled_count > 0) items[restyled_count - 1].ends_line = true;
  items.insert(items.end(), items_.begin() + static_cast<std::ptrdiff_t>(rest), items_.end());
  items_ = std::move(items);
  first_line_restyled_ = restyled_count > 0;
  state_.keep_boxes_of(root_, own.first_line);
  break_lines(available_width, min_content);
}

void InlineFormattingContext::cut_text_runs(InlineContent& content) {
  const std::string_view text = content.text;
  auto& can_break = content.can_break;
  can_break.assign(text.size() + 1, false);
  // Finding the opportunities is a pass over the whole text; content that can't wrap (a line of
  // white-space: nowrap) never reads them.
  const bool reads_breaks = std::ranges::any_of(content.runs, [](const InlineContent::Run& run) {
    return run.kind == Item::Kind::AtomicInline ||
           ((run.kind == Item::Kind::Text || run.kind == Item::Kind::InlineEnd) &&
            wraps(run.box->style().white_space));
  });
  if (reads_breaks) {
    for (const auto& o : context_.text.break_opportunities(text)) {
      if (o.offset <= text.size()) can_break[o.offset] = true;
    }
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
    // CSS Text 3 §3: under break-spaces "a line breaking opportunity exists after every preserved white
    // space character, including between white space characters", and the spaces take room, never hang.
    const bool break_spaces = style.white_space == WhiteSpace::BreakSpaces;
    // CSS Text 3 §5.4: with hyphens: none a soft hyphen is no break opportunity; manual and auto break
    // there (auto hyphenates no further: no hyphenation dictionary is at hand).
    const bool shy_breaks = style.hyphens != Hyphens::None;
    auto after_soft_hyphen = [&](std::size_t offset) {
      return offset >= kSoftHyphen.size() &&
             text.substr(offset - kSoftHyphen.size(), kSoftHyphen.size()) == kSoftHyphen;
    };
    auto breaks_at = [&](std::size_t offset) {
      if (!shy_breaks && after_soft_hyphen(offset) && !break_all_at(offset)) return false;
      return wrap && (can_break[offset] || break_all_at(offset) || (break_spaces && text[offset - 1] == ' '));
    };
    std::size_t start = run.begin;
    for (std::size_t offset = run.begin + 1; offset <= run.end; ++offset) {
      // A preserved tab is an item of its own, sized where it is placed.
      bool cut = offset == run.end || breaks_at(offset) || text[offset] == '\t' || text[offset - 1] == '\t';
      if (!cut) continue;
      Item item;
      item.kind = Item::Kind::Text;
      item.box = run.box;
      item.begin = start;
      item.end = offset;
      if (offset - start == 1 && text[start] == '\t') {
        item.tab = true;
        item.break_after = breaks_at(offset);
        content.text_items.push_back(item);
        start = offset;
        continue;
      }
      std::string_view segment = text.substr(start, offset - start);
      item.width = context_.text.measure_width(segment, style.font);
      std::size_t trimmed = segment.find_last_not_of(' ');
      // Trailing spaces go (collapsing) or hang (pre-wrap); under pre and break-spaces they take room.
      if (trimmed != segment.size() - 1 && !break_spaces && style.white_space != WhiteSpace::Pre) {
        std::string_view kept =
            trimmed == std::string_view::npos ? std::string_view() : segment.substr(0, trimmed + 1);
        item.hanging_width = item.width - (kept.empty() ? 0 : context_.text.measure_width(kept, style.font));
      }
      item.trailing_space_collapsible = collapses_spaces(style.white_space);
      item.break_after = breaks_at(offset);
      item.soft_hyphen = item.break_after && after_soft_hyphen(offset);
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
      case Item::Kind::Float:
      case Item::Kind::AtomicInline: {
        // A float is sized as an inline-block is (10.3.5); only intrinsic sizes count its width on the line.
        size_atomic_inline(*run.box, available_space);
        Item item;
        item.kind = run.kind;
        item.box = run.box;
        item.begin = run.begin;
        item.end = run.end;
        item.width = state_.get(*run.box).margin_box_width();
        // Whether a line may break after it is its parent's white-space's call (nowrap keeps a row of
        // inline-blocks on one line).
        const Box* parent = run.box->parent();
        item.break_after = can_break[run.end] && (!parent || wraps(parent->style().white_space));
        if (run.kind == Item::Kind::Float) {
          const bool intrinsic = available_space.width.is_intrinsic_sizing_constraint();
          if (!intrinsic) item.width = 0;
          item.break_after = intrinsic;
        }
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

// CSS Text 3 §4.2: "the tab character is rendered as a horizontal shift that lines up the start edge of
// the next glyph with the next tab stop", tab stops lying at multiples of the tab size from the line's
// start; one nearer than half a space is passed over, as the reference engine does.
const InlineFormattingContext::Item* InlineFormattingContext::placed_at(const Item& item, CSSPixels x) {
  if (!item.tab) return &item;
  const BoxStyle& style = item.box->style();
  const double space = context_.text.measure_width(" ", style.font).to_double();
  const double stop = style.tab_size_px ? style.tab_size : style.tab_size * space;
  double advance = 0;
  if (stop > 0) {
    advance = stop - std::fmod(x.to_double(), stop);
    if (advance < space / 2) advance += stop;
  }
  Item& piece = extra_items_.emplace_back(item);
  piece.width = CSSPixels(advance);
  piece.hanging_width = style.white_space == WhiteSpace::PreWrap ? piece.width : CSSPixels(0);
  return &piece;
}

// A line may end at a soft hyphen only with room for the hyphen it then shows.
bool InlineFormattingContext::hyphen_fits(const PlacedItem& placed, CSSPixels available_width) {
  const Item& item = *placed.item;
  if (!item.soft_hyphen) return true;
  return placed.x + item.width + context_.text.measure_width(kHyphen, item.box->style().font) <=
         available_width;
}

bool InlineFormattingContext::has_content(const LineBox& line) {
  if (line.ended_by_forced_break) return true;
  return std::any_of(line.items.begin(), line.items.end(), [](const PlacedItem& placed) {
    const Item& item = *placed.item;
    if (item.kind == Item::Kind::AtomicInline) return true;
    return item.kind == Item::Kind::Text &&
           (item.width - item.hanging_width > 0 || !item.trailing_space_collapsible);
  });
}

InlineFormattingContext::LineExtent InlineFormattingContext::extent_of_line(const LineBox& line) const {
  const AlignedLine aligned = align_boxes(line);
  return {aligned.above, aligned.below};
}

void InlineFormattingContext::fit_beside_floats(LineBox& line, CSSPixels top, CSSPixels available_width) {
  line.top = top;
  line.left = 0;
  line.room = available_width;
  const FloatFrame frame = float_frame();
  if (frame.area->empty() || !is_finite(available_width)) return;
  const Point origin = frame.origin;
  FloatArea::Band band =
      frame.area->band(origin.y + top, std::max(strut_of(context_, root_).height(), line.clear_height),
                       origin.x, origin.x + available_width);
  line.left = band.left - origin.x;
  line.room = std::max<CSSPixels>(0, band.width());
}

void InlineFormattingContext::break_lines(CSSPixels available_width, bool min_content) {
  lines_.assign(1, LineBox{});
  extra_items_.clear();
  CSSPixels x = first_line_indent_;
  own_floats_.truncate(0);
  const bool beside_floats = is_finite(available_width) && !min_content;
  const FloatFrame frame = float_frame();
  lines_.back().room = available_width;
  if (beside_floats) fit_beside_floats(lines_.back(), 0, available_width);
  CSSPixels available = lines_.back().room;  // on the current line
  std::vector<const Box*> next_line_floats;  // met on a line too full for them
  auto bottom_of_last_line = [&] {
    CSSPixels top = lines_.back().top;
    if (has_content(lines_.back())) {
      LineExtent extent = extent_of_line(lines_.back());
      top += extent.above + extent.below;
    }
    return top;
  };
  auto start_new_line = [&] {
    CSSPixels top = beside_floats ? bottom_of_last_line() : 0;
    lines_.push_back(LineBox{});
    lines_.back().room = available_width;
    for (const Box* box : next_line_floats) place_float(*box, top);
    next_line_floats.clear();
    if (beside_floats) fit_beside_floats(lines_.back(), top, available_width);
    available = lines_.back().room;
    x = 0;
  };
  // A line is shortened for the floats over its whole height: an atomic inline taller than the strut may
  // meet a float below the line's top that the strut's band passed. False when the item no longer fits
  // beside them on a line that has content already (the line then keeps its room).
  auto fits_over_its_height = [&](LineBox& line, const Item& item) {
    if (item.kind != Item::Kind::AtomicInline || !beside_floats || frame.area->empty()) return true;
    // Only a box taller than what the room was found for can raise the line past it; and a line is measured
    // again a bounded number of times, so a row of ever taller boxes costs no more than a few passes.
    const CSSPixels needed = std::max(strut_of(context_, root_).height(), line.clear_height);
    if (state_.get(*item.box).margin_box_height() <= needed || line.remeasured >= 16) return true;
    ++line.remeasured;
    line.items.push_back({&item, x});
    const LineExtent extent = extent_of_line(line);
    line.items.pop_back();
    const CSSPixels height = extent.above + extent.below;
    if (height <= needed) return true;
    const CSSPixels kept_clear = line.clear_height, kept_left = line.left, kept_room = line.room;
    line.clear_height = height;
    fit_beside_floats(line, line.top, available_width);
    if (has_content(line) && x + item.width - item.hanging_width > line.room) {
      line.clear_height = kept_clear;
      line.left = kept_left;
      line.room = kept_room;
      return false;
    }
    available = line.room;
    return true;
  };
  // Nothing fits beside the floats yet: an empty line goes down to where the next of them ends.
  auto go_below_floats = [&](LineBox& line) {
    if (!beside_floats || available >= available_width || has_content(line)) return false;
    auto next = frame.area->next_bottom_below(frame.origin.y + line.top, strut_of(context_, root_).height());
    if (!next) return false;
    fit_beside_floats(line, *next - frame.origin.y, available_width);
    available = line.room;
    return true;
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
      if (item->kind == Item::Kind::Float && beside_floats) {
        const CSSPixels float_width = state_.get(*item->box).margin_box_width();
        if (next_line_floats.empty() && (x + float_width <= available || !has_content(*line))) {
          place_float(*item->box, line->top);
          fit_beside_floats(*line, line->top, available_width);
          available = line->room;
        } else {
          next_line_floats.push_back(item->box);
        }
        line->items.push_back({item, x});
        break;
      }
      item = placed_at(*item, x);
      bool fits = fits_over_its_height(*line, *item) && x + item->width - item->hanging_width <= available;
      if (!fits && go_below_floats(*line)) continue;
      bool zero_width_end = item->kind == Item::Kind::InlineEnd;
      if (!fits && !zero_width_end && !line->items.empty()) {
        // Break after the last item on this line that allows it, a soft hyphen only with room for its
        // hyphen unless no other break is left; what follows moves down.
        int k = static_cast<int>(line->items.size()) - 1;
        while (k >= 0 && !(line->items[k].item->break_after && hyphen_fits(line->items[k], available))) --k;
        if (k < 0) {
          k = static_cast<int>(line->items.size()) - 1;
          while (k >= 0 && !line->items[k].item->break_after) --k;
        }
        if (k >= 0) {
          std::vector<PlacedItem> moved(line->items.begin() + k + 1, line->items.end());
          line->items.resize(k + 1);
          start_new_line();
          line = &lines_.back();
          for (auto& placed : moved) {
            const Item* again = placed_at(*placed.item, x);
            line->items.push_back({again, x});
            x += again->width;
          }
        }
        item = placed_at(*item, x);
        fits = fits_over_its_height(*line, *item) && x + item->width - item->hanging_width <= available;
        if (!fits && go_below_floats(*line)) continue;
      }
      // No break opportunity is left before it on this line: break inside the word, when allowed.
      if (!fits && item->kind == Item::Kind::Text && !item->tab && may_break_inside(*item, min_content)) {
        bool line_has_content = std::any_of(line->items.begin(), line->items.end(),
                                            [](const PlacedItem& p) { return p.item->width > 0; });
        std::size_t cut = fitting_prefix(*item, available - x, !line_has_content);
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
    if (original.ends_line && original.kind != Item::Kind::ForcedBreak) start_new_line();
  }
  if (!next_line_floats.empty()) {
    CSSPixels top = bottom_of_last_line();
    for (const Box* box : next_line_floats) place_float(*box, top);
  }
  if (lines_.back().items.empty()) lines_.pop_back();
}

void InlineFormattingContext::place_float(const Box& box, CSSPixels top) {
  const FloatFrame frame = float_frame();
  const auto& root_used = state_.get(root_);
  auto& used = state_.get_mutable(box);
  CSSPixels width = root_used.content_width;
  // Rule 6 and 8: no higher than the floats and lines before it, as high as it may go; and below the
  // floats its own `clear` clears (9.5.2).
  CSSPixels lowest_top = frame.origin.y + top;
  if (auto edge = frame.area->clearance_edge(box.style().clear)) lowest_top = std::max(lowest_top, *edge);
  Point at = frame.area->place(box.style().float_side, {used.margin_box_width(), used.margin_box_height()},
                               lowest_top, frame.origin.x, frame.origin.x + width);
  used.offset = {root_used.content_offset_x() + at.x - frame.origin.x + used.margin.left,
                 root_used.content_offset_y() + at.y - frame.origin.y + used.margin.top};
  apply_relative_offset(box, used, width, std::nullopt);
}

CSSPixels InlineFormattingContext::AlignedLine::baseline_of(const Box* box) const {
  for (const auto& [b, at] : baselines) {
    if (b == box) return at;
  }
  return 0;
}

InlineFormattingContext::AlignedLine InlineFormattingContext::align_boxes(const LineBox& line) const {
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
  // The first line's strut is the root's ::first-line's.
  const Box& strut =
      first_line_restyled_ && &line == &lines_.front() ? *content_->first_line->restyled_root : root_;
  std::vector<Node> nodes{{&root_, 0, text_extent(strut), 0, {}}};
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
      const CSSPixels baseline = atomic_inline_baseline(*item.box, used);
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
  std::vector<LineSpan>* line_spans = intrinsic ? nullptr : &state_.line_spans_of(root_);
  if (line_spans) line_spans->clear();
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
  std::optional<CSSPixels> first_baseline, last_baseline;
  CSSPixels y = 0;
  static_positions_.clear();
  std::size_t next_out_of_flow = 0;

  for (auto& line : lines_) {
    // Trailing white space is removed (collapsible) or hangs (preserved); either way it doesn't count.
    CSSPixels trim = 0;
    const Item* trimmed_item = nullptr;
    for (auto it = line.items.rbegin(); it != line.items.rend(); ++it) {
      const Item& item = *it->item;
      if (item.kind == Item::Kind::InlineEnd || item.kind == Item::Kind::ForcedBreak ||
          item.kind == Item::Kind::Float || it->past_ellipsis)
        continue;
      if (item.kind == Item::Kind::Text) {
        trim = item.hanging_width;
        trimmed_item = &item;
      }
      break;
    }
    // A line broken at a soft hyphen shows a hyphen after it.
    const Item* hyphenated_item = nullptr;
    CSSPixels hyphen_width = 0;
    if (!line.ended_by_forced_break && &line != &lines_.back()) {
      for (auto it = line.items.rbegin(); it != line.items.rend(); ++it) {
        if (it->item->kind == Item::Kind::InlineEnd) continue;
        if (it->item->kind == Item::Kind::Text && it->item->soft_hyphen) {
          hyphenated_item = it->item;
          hyphen_width = context_.text.measure_width(kHyphen, it->item->box->style().font);
        }
        break;
      }
    }
    CSSPixels line_width = 0;
    for (const auto& placed : line.items) {
      if (placed.item->kind == Item::Kind::ForcedBreak || placed.past_ellipsis) continue;
      line_width = std::max(
          line_width, placed.x + placed.item->width + (placed.item == hyphenated_item ? hyphen_width : 0));
    }
    // CSS Text 4.1.3: pre-wrap spaces before a forced break or the block's end hang only as far as they
    // overflow, so they count in the max-content width.
    if (trimmed_item && !trimmed_item->trailing_space_collapsible &&
        trimmed_item->box->style().white_space == WhiteSpace::PreWrap &&
        (line.ended_by_forced_break || &line == &lines_.back())) {
      trim = std::clamp<CSSPixels>(is_finite(line.room) ? line_width - line.room : CSSPixels(0), 0, trim);
    }
    line_width -= trim;
    content_width_ = std::max(content_width_, line_width);
    if (intrinsic) continue;
    if (!has_content(line)) continue;

    // CSS Inline 4.1: the line box's height is from the highest to the lowest box aligned on the baseline.
    const AlignedLine aligned = align_boxes(line);
    const CSSPixels below = aligned.below;
    y = std::max(y, line.top);  // a line pushed down past floats
    CSSPixels baseline_y = y + aligned.above;
    if (!first_baseline) first_baseline = origin_y + baseline_y;
    last_baseline = origin_y + baseline_y;

    CSSPixels shift = 0;
    if (is_finite(available_width)) {
      CSSPixels free = line.room - line_width;
      bool rtl = root_style.direction == Direction::Rtl;
      // A line that doesn't fit starts at its start edge whatever the alignment, as browsers place it.
      const bool overflows = free < 0 || line.overflowed;
      switch (overflows ? TextAlign::Start : alignment_of(line, root_style)) {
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
    CSSPixels line_x = origin_x + line.left + shift;
    // CSS Text 7.3: a justified line spreads its free room over its spaces, each item moved by what the
    // spaces before it gained and each text item widened by what its own gained.
    std::vector<CSSPixels> moved, widened;
    if (justifies(line, root_style) && is_finite(available_width)) {
      justify(line, line.room - line_width, trimmed_item, moved, widened);
    }
    const bool justified = !moved.empty();
    auto x_of = [&](std::size_t i) { return line_x + line.items[i].x + (justified ? moved[i] : 0); };
    auto widening = [&](std::size_t i) { return justified ? widened[i] : CSSPixels(0); };
    const CSSPixels line_right = line_x + line_width + (justified ? moved.back() : 0);
    // The ::first-line box holds the first line's content, its background drawn as an inline box's.
    if (first_line_restyled_ && &line == &lines_.front() && !line.items.empty()) {
      const Box& first_line = *content_->first_line->restyled_root;
      const LineMetrics& metrics = metrics_of(first_line);
      const CSSPixels left = x_of(0);
      parts.push_back({&first_line,
                       {left, origin_y + baseline_y - metrics.ascent,
                        std::max<CSSPixels>(0, line_right - left), metrics.content_height()},
                       true,
                       true});
    }

    // Out-of-flow boxes whose place in the text falls on this line start where the next content would.
    std::size_t line_end = 0;
    for (const auto& placed : line.items) line_end = std::max(line_end, placed.item->end);
    while (next_out_of_flow < content_->out_of_flow.size() &&
           content_->out_of_flow[next_out_of_flow].second <= line_end) {
      auto [box, at] = content_->out_of_flow[next_out_of_flow++];
      CSSPixels x = line_right;
      bool content_before = false;
      for (std::size_t i = 0; i < line.items.size(); ++i) {
        if (line.items[i].item->begin >= at) {
          x = x_of(i);
          break;
        }
        content_before = content_before || line.items[i].item->width > 0;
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
    for (std::size_t i = 0; i < line.items.size(); ++i) {
      const Item& item = *line.items[i].item;
      if (item.kind != Item::Kind::Text || item.tab) open_fragment = nullptr;
      switch (item.kind) {
        case Item::Kind::Text: {
          if (item.tab) break;  // a shift, with nothing to draw
          const LineMetrics& metrics = metrics_of(*item.box);
          std::string_view text =
              item.ellipsis ? kEllipsis : std::string_view(text_.data() + item.begin, item.end - item.begin);
          CSSPixels width = item.width + widening(i);
          if (&item == trimmed_item && item.trailing_space_collapsible) {
            text = text.substr(0, text.find_last_not_of(' ') + 1);
            width -= item.hanging_width;
          }
          std::string hyphenated;
          if (&item == hyphenated_item) {
            hyphenated = std::string(text) + std::string(kHyphen);
            text = hyphenated;
            width += hyphen_width;
          }
          // A justified line keeps its words apart, each drawn where its spaces put it.
          if (open_fragment && open_fragment->box == item.box && !justified) {
            open_fragment->text.append(text);
            open_fragment->rect.width = x_of(i) + width - open_fragment->rect.x;
            break;
          }
          TextFragment fragment;
          fragment.box = item.box;
          fragment.text = std::string(text);
          fragment.rect = {x_of(i),
                           origin_y + baseline_y + aligned.baseline_of(item.box->parent()) - metrics.ascent,
                           width, metrics.content_height()};
          fragment.baseline = metrics.ascent;
          fragments.push_back(std::move(fragment));
          open_fragment = &fragments.back();
          break;
        }
        case Item::Kind::AtomicInline: {
          auto& used = state_.get_mutable(*item.box);
          state_.set_past_ellipsis(*item.box, line.items[i].past_ellipsis);
          CSSPixels baseline = atomic_inline_baseline(*item.box, used);
          rects[item.box] = {
              x_of(i) + used.margin.left,
              origin_y + baseline_y + aligned.baseline_of(item.box) - baseline + used.margin.top,
              used.border_box_width(), used.border_box_height()};
          break;
        }
        case Item::Kind::InlineStart:
          inline_start_x[item.box] = x_of(i) + state_.get(*item.box).margin.left;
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
      std::optional<std::size_t> end;
      for (std::size_t i = 0; i < line.items.size(); ++i) {
        const Item& item = *line.items[i].item;
        if (item.box != box) continue;
        first = first || item.kind == Item::Kind::InlineStart;
        if (item.kind == Item::Kind::InlineEnd) end = i;
      }
      CSSPixels left = first && inline_start_x.count(box) ? inline_start_x[box] : line_x;
      CSSPixels right = end ? x_of(*end) + line.items[*end].item->width - used.margin.right : line_right;
      Rect part{left, top, std::max<CSSPixels>(0, right - left), bottom - top};
      // A box the first line restyles is drawn, and placed, as the box it shows.
      parts.push_back({&box->shown(), part, first, end.has_value()});
      auto [it, inserted] = rects.try_emplace(&box->shown(), part);
      if (!inserted) {
        Rect& r = it->second;
        CSSPixels x0 = std::min(r.x, part.x), y0 = std::min(r.y, part.y);
        CSSPixels x1 = std::max(r.x + r.width, part.x + part.width),
                  y1 = std::max(r.y + r.height, part.y + part.height);
        r = {x0, y0, x1 - x0, y1 - y0};
      }
    }
    if (line_spans) line_spans->push_back({origin_y + y, origin_y + baseline_y + below});
    y = baseline_y + below;
  }
  content_height_ = y;
  // 10.6.7: a root of its own formatting context is tall enough for the floats on its lines.
  if (auto bottom = own_floats_.lowest_bottom(); bottom && !floats_)
    content_height_ = std::max(content_height_, *bottom);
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
  if (last_baseline) state_.get_mutable(root_).last_baseline = last_baseline;
}

// CSS Text 6.2 text-align-last: the last line, and each line a forced break ends, is aligned by it; auto
// aligns it as text-align does, or to the start when that is justify.
TextAlign InlineFormattingContext::alignment_of(const LineBox& line, const BoxStyle& root_style) const {
  const bool last = &line == &lines_.back() || line.ended_by_forced_break;
  if (!last) return root_style.text_align;
  if (root_style.text_align_last) return *root_style.text_align_last;
  return root_style.text_align == TextAlign::Justify ? TextAlign::Start : root_style.text_align;
}

bool InlineFormattingContext::justifies(const LineBox& line, const BoxStyle& root_style) const {
  return alignment_of(line, root_style) == TextAlign::Justify;
}

// CSS Text 7.3 justification opportunities, as the reference engine finds them in Latin text: the word
// separators (spaces, no-break spaces), but not the white space that ends the line.
void InlineFormattingContext::justify(const LineBox& line, CSSPixels free, const Item* trimmed_item,
                                      std::vector<CSSPixels>& moved, std::vector<CSSPixels>& widened) const {
  std::vector<int> spaces(line.items.size(), 0);
  int total = 0;
  for (std::size_t i = 0; i < line.items.size(); ++i) {
    const Item& item = *line.items[i].item;
    if (item.kind != Item::Kind::Text || item.ellipsis) continue;
    std::string_view text = text_.substr(item.begin, item.end - item.begin);
    if (&item == trimmed_item) text = text.substr(0, text.find_last_not_of(' ') + 1);
    for (std::size_t k = 0; k < text.size(); ++k) {
      const bool nbsp = k + 1 < text.size() && static_cast<unsigned char>(text[k]) == 0xC2 &&
                        static_cast<unsigned char>(text[k + 1]) == 0xA0;
      spaces[i] += text[k] == ' ' || nbsp;
    }
    total += spaces[i];
  }
  if (total == 0 || free <= 0) return;
  const CSSPixels each = free / total;
  moved.assign(line.items.size() + 1, 0);
  widened.assign(line.items.size(), 0);
  CSSPixels gained = 0;
  for (std::size_t i = 0; i < line.items.size(); ++i) {
    moved[i] = gained;
    widened[i] = each * spaces[i];
    gained += widened[i];
  }
  moved.back() = gained;
}

void InlineFormattingContext::record_static_positions() {
  for (const auto& [box, point] : static_positions_) {
    state_.set_static_position(*box, {&root_, point, {}, {}});
  }
}

}  // namespace htmldraw::layout
