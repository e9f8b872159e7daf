// The inline formatting context's word-internal breaks and truncation: overflow-wrap / word-break:
// break-word, and ellipses for text-overflow and line-clamp.
#include <algorithm>
#include <cmath>
#include <set>

#include "htmldraw/layout/inline_formatting_context.h"

namespace htmldraw::layout {

namespace {

constexpr std::string_view kEllipsisText = "\xE2\x80\xA6";

bool is_utf8_start(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

bool InlineFormattingContext::may_break_inside(const Item& item, bool min_content) const {
  const auto& style = item.box->style();
  if (style.white_space == WhiteSpace::NoWrap || style.white_space == WhiteSpace::Pre) return false;
  // `anywhere` (and word-break: break-word) also counts for min-content sizes; `break-word` doesn't.
  bool anywhere = style.overflow_wrap == OverflowWrap::Anywhere || style.word_break == WordBreak::BreakWord;
  return anywhere || (!min_content && style.overflow_wrap == OverflowWrap::BreakWord);
}

std::size_t InlineFormattingContext::fitting_prefix(const Item& item, CSSPixels room, bool at_least_one) {
  // Character boundaries after begin, found as far as the search needs them.
  std::vector<std::size_t> ends;
  std::size_t scanned = item.begin;
  auto have = [&](std::size_t count) {
    while (ends.size() < count && scanned < item.end) {
      ++scanned;
      if (scanned == item.end || is_utf8_start(text_[scanned])) ends.push_back(scanned);
    }
    return ends.size() >= count;
  };
  const auto& font = item.box->style().font;
  auto fits = [&](std::size_t index) {
    std::string_view prefix(text_.data() + item.begin, ends[index] - item.begin);
    return context_.text.measure_width(prefix, font) <= room;
  };
  // Widths grow with the prefix: gallop to a prefix that doesn't fit, then search below it, so a very long
  // word costs about as much as the part of it that fits.
  std::size_t lo = 0, hi = 1;  // the first `lo` boundaries fit
  while (have(hi) && fits(hi - 1)) {
    lo = hi;
    hi *= 2;
  }
  hi = std::min(hi, ends.size() + 1) - 1;  // ends[hi], if there is one, doesn't fit
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (fits(mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == 0) return at_least_one && have(1) ? ends[0] : item.begin;
  return ends[lo - 1];
}

InlineFormattingContext::Item* InlineFormattingContext::piece_of(const Item& item, std::size_t begin,
                                                                 std::size_t end,
                                                                 std::optional<CSSPixels> width) {
  Item piece = item;
  piece.begin = begin;
  piece.end = end;
  piece.break_after = end == item.end && item.break_after;
  piece.soft_hyphen = end == item.end && item.soft_hyphen;
  if (width && end == item.end) {
    // The rest of a word: its width is what the head left, and it ends in the same spaces.
    piece.width = *width;
  } else {
    const auto& font = item.box->style().font;
    std::string_view text(text_.data() + begin, end - begin);
    piece.width = context_.text.measure_width(text, font);
    piece.hanging_width = 0;
    std::size_t kept = text.find_last_not_of(' ');
    if (kept != text.size() - 1 && item.box->style().white_space != WhiteSpace::BreakSpaces) {
      std::string_view rest = kept == std::string_view::npos ? std::string_view() : text.substr(0, kept + 1);
      piece.hanging_width = piece.width - (rest.empty() ? 0 : context_.text.measure_width(rest, font));
    }
  }
  extra_items_.push_back(piece);
  return &extra_items_.back();
}

void InlineFormattingContext::truncate_lines(CSSPixels available_width) {
  const auto& style = root_.style();
  bool clamped = false;
  if (style.line_clamp > 0 && lines_.size() > static_cast<std::size_t>(style.line_clamp)) {
    // What the clamp leaves out isn't shown; its atomic inlines have no place to be painted at.
    for (std::size_t i = static_cast<std::size_t>(style.line_clamp); i < lines_.size(); ++i) {
      for (const auto& placed : lines_[i].items) {
        if (placed.item->kind == Item::Kind::AtomicInline) state_.set_past_ellipsis(*placed.item->box, true);
      }
    }
    lines_.resize(static_cast<std::size_t>(style.line_clamp));
    clamped = true;
  }
  if (!is_finite(available_width) || (!clamped && !style.text_overflow_ellipsis)) return;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    LineBox& line = lines_[i];
    CSSPixels width = 0;
    CSSPixels trailing = 0;
    for (const auto& placed : line.items) {
      if (placed.item->kind == Item::Kind::ForcedBreak) continue;
      width = std::max(width, placed.x + placed.item->width);
      if (placed.item->kind == Item::Kind::Text) trailing = placed.item->hanging_width;
    }
    bool overflows = style.text_overflow_ellipsis && width - trailing > available_width;
    line.overflowed = overflows;
    if (overflows || (clamped && i + 1 == lines_.size())) end_line_in_ellipsis(line, available_width);
  }
}

// The ellipsis takes the place of whatever of the line's end it needs; content is cut a character at a
// time, atomic inlines whole.
void InlineFormattingContext::end_line_in_ellipsis(LineBox& line, CSSPixels available_width) {
  const Box* style_box = nullptr;
  for (const auto& placed : line.items) {
    if (placed.item->kind == Item::Kind::Text) {
      style_box = placed.item->box;
      break;
    }
  }
  if (!style_box) return;
  CSSPixels ellipsis_width = context_.text.measure_width(kEllipsisText, style_box->style().font);
  CSSPixels limit = available_width - ellipsis_width;

  std::vector<PlacedItem> kept;
  std::set<const Box*> open;  // inline boxes started before the cut
  bool cut = false;
  CSSPixels end_x = 0;
  std::size_t end_offset = 0;
  std::size_t ellipsis_at = 0;  // index in `kept` the ellipsis goes before
  for (const auto& placed : line.items) {
    const Item& item = *placed.item;
    switch (item.kind) {
      case Item::Kind::ForcedBreak:
        continue;
      case Item::Kind::Float:  // already placed beside the lines, kept on them
        kept.push_back(placed);
        continue;
      case Item::Kind::InlineStart:
        if (cut || placed.x > limit) {
          cut = true;
          continue;
        }
        open.insert(item.box);
        kept.push_back(placed);
        continue;
      case Item::Kind::InlineEnd:
        if (open.count(item.box)) kept.push_back({&item, cut ? end_x : placed.x});
        if (!cut) ellipsis_at = kept.size();
        continue;
      case Item::Kind::AtomicInline:
        if (!cut && placed.x + item.width <= limit) {
          kept.push_back(placed);
          end_x = placed.x + item.width;
          end_offset = item.end;
          ellipsis_at = kept.size();
        } else {
          // Hidden, but still where it was: it keeps its part in the line's height, as browsers do.
          kept.push_back({&item, placed.x, true});
          cut = true;
        }
        continue;
      case Item::Kind::Text:
        if (cut) continue;
        if (placed.x + item.width - item.hanging_width <= limit) {
          kept.push_back(placed);
          end_x = placed.x + item.width;
        } else {
          std::size_t at = fitting_prefix(item, limit - placed.x, false);
          cut = true;
          if (at <= item.begin) continue;
          const Item* head = piece_of(item, item.begin, at);
          kept.push_back({head, placed.x});
          end_x = placed.x + head->width;
        }
        style_box = item.box;
        end_offset = kept.back().item->end;
        ellipsis_at = kept.size();
        continue;
    }
  }
  // A space kept before content that was cut stays when the ellipsis fits after it, as the browser
  // draws it; otherwise (the line's own trailing space, or one the ellipsis needs the room of) it goes.
  bool space_stays = cut && end_x <= limit;
  if (!space_stays && ellipsis_at > 0 && kept[ellipsis_at - 1].item->kind == Item::Kind::Text) {
    PlacedItem& last = kept[ellipsis_at - 1];
    std::string_view text(text_.data() + last.item->begin, last.item->end - last.item->begin);
    std::size_t keep = text.find_last_not_of(' ');
    if (keep != text.size() - 1) {
      const Item* trimmed = keep == std::string_view::npos
                                ? nullptr
                                : piece_of(*last.item, last.item->begin, last.item->begin + keep + 1);
      if (trimmed) {
        last.item = trimmed;
        end_x = last.x + trimmed->width;
      } else {
        end_x = last.x;
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(ellipsis_at - 1));
        --ellipsis_at;
      }
    }
  }
  Item ellipsis;
  ellipsis.kind = Item::Kind::Text;
  ellipsis.box = style_box;
  ellipsis.begin = ellipsis.end = end_offset;
  ellipsis.width = ellipsis_width;
  ellipsis.ellipsis = true;
  extra_items_.push_back(ellipsis);
  kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(ellipsis_at),
              PlacedItem{&extra_items_.back(), end_x});
  for (std::size_t i = ellipsis_at + 1; i < kept.size(); ++i) {
    if (!kept[i].past_ellipsis) kept[i].x = end_x + ellipsis_width;
  }
  line.items = std::move(kept);
}

}  // namespace htmldraw::layout
