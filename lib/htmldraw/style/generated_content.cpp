// Counter scopes follow CSS Lists 3's inheritance: an element has its parent's counters, and those its
// preceding sibling had whose names the parent lacks. One stack, outermost first, holds the set of the
// element being walked; leaving an element trims it to what its next sibling inherits.
#include "htmldraw/style/generated_content.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>

#include "htmldraw/css/counter_style.h"

namespace htmldraw::style {
namespace {

constexpr std::string_view kListItem = "list-item";

bool mentions(const css::CounterChanges& changes, std::string_view name) {
  for (const auto& [counter, value] : changes.counters) {
    if (counter == name) return true;
  }
  return false;
}

// An integer attribute as HTML reads one: optional white space and sign, then digits.
std::optional<int> integer_attribute(const dom::Node& element, std::string_view name) {
  const std::string* text = element.attribute(name);
  if (text == nullptr) return std::nullopt;
  std::string_view v = *text;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\n')) v.remove_prefix(1);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  int out = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ec != std::errc() || end == v.data()) return std::nullopt;
  return out;
}

// The language's quotation marks, by the primary subtag of the nearest lang attribute; English's when
// there is none or the language isn't listed.
std::vector<std::pair<std::string, std::string>> language_quotes(const dom::Document& document,
                                                                 dom::NodeId element) {
  const std::string_view lang = document.language(element);
  const std::string language = css::to_lower_ascii(lang.substr(0, lang.find('-')));
  struct Marks {
    std::string_view language, open, close, inner_open, inner_close;
  };
  static constexpr Marks kMarks[] = {
      {"de", "\u201E", "\u201C", "\u201A", "\u2018"}, {"fr", "\u00AB", "\u00BB", "\u201C", "\u201D"},
      {"es", "\u00AB", "\u00BB", "\u201C", "\u201D"}, {"it", "\u00AB", "\u00BB", "\u201C", "\u201D"},
      {"ru", "\u00AB", "\u00BB", "\u201E", "\u201C"}, {"nl", "\u201C", "\u201D", "\u2018", "\u2019"},
      {"ja", "\u300C", "\u300D", "\u300E", "\u300F"}, {"zh", "\u201C", "\u201D", "\u2018", "\u2019"},
  };
  for (const Marks& m : kMarks) {
    if (m.language == language) {
      return {{std::string(m.open), std::string(m.close)},
              {std::string(m.inner_open), std::string(m.inner_close)}};
    }
  }
  return {{"\u201C", "\u201D"}, {"\u2018", "\u2019"}};
}

}  // namespace

GeneratedContent::Counter* GeneratedContent::innermost(std::string_view name) {
  for (auto it = counters_.rbegin(); it != counters_.rend(); ++it) {
    if (it->name == name) return &*it;
  }
  return nullptr;
}

GeneratedContent::Counter& GeneratedContent::instantiate(std::string_view name, int value,
                                                         std::uint32_t depth) {
  // A counter a preceding sibling made is replaced rather than nested.
  Counter* existing = innermost(name);
  if (existing != nullptr && existing->depth == depth) {
    existing->value = value;
    existing->reversed = false;
    return *existing;
  }
  counters_.push_back({std::string(name), value, depth, false});
  return counters_.back();
}

void GeneratedContent::enter(std::uint32_t depth, const ComputedStyle& style, const dom::Node* element,
                             const dom::Document* document) {
  const bool html = element != nullptr && element->ns == dom::Namespace::html;
  for (const auto& [name, value] : style.counter_reset.counters) {
    int start = value;
    bool reversed = false;
    // <ol start> sets where the UA sheet's reset of list-item begins: one before the first number, or
    // for a reversed list one after it, by default its number of items.
    if (html && name == kListItem && element->tag == "ol") {
      reversed = element->attribute("reversed") != nullptr;
      auto first = integer_attribute(*element, "start");
      if (reversed) {
        int items = 0;
        for (dom::NodeId child : element->children) {
          if (document != nullptr && document->node(child).is_element() && document->node(child).tag == "li")
            ++items;
        }
        start = first.value_or(items) + 1;
      } else if (first) {
        start = *first - 1;
      }
    }
    instantiate(name, start, depth).reversed = reversed;
  }
  auto increment = [&](std::string_view name, int by) {
    Counter* c = innermost(name);
    if (c == nullptr) c = &instantiate(name, 0, depth);
    c->value =
        static_cast<int>(std::clamp<long long>(static_cast<long long>(c->value) + by, INT_MIN, INT_MAX));
  };
  for (const auto& [name, value] : style.counter_increment.counters) increment(name, value);
  if (style.display == Display::list_item && !mentions(style.counter_increment, kListItem)) {
    const Counter* list = innermost(kListItem);
    increment(kListItem, list != nullptr && list->reversed ? -1 : 1);
  }
  auto set = [&](std::string_view name, int value) {
    Counter* c = innermost(name);
    if (c == nullptr) c = &instantiate(name, 0, depth);
    c->value = value;
  };
  for (const auto& [name, value] : style.counter_set.counters) set(name, value);
  if (html && element->tag == "li" && style.display == Display::list_item) {
    if (auto value = integer_attribute(*element, "value")) set(kListItem, *value);
  }
}

void GeneratedContent::leave(std::uint32_t depth) {
  while (!counters_.empty() && counters_.back().depth > depth) counters_.pop_back();
  // The following siblings inherit the counters the element and its earlier siblings made only where
  // their parent has none of that name.
  std::erase_if(counters_, [&](const Counter& c) {
    if (c.depth != depth) return false;
    return std::any_of(counters_.begin(), counters_.end(),
                       [&](const Counter& outer) { return outer.depth < depth && outer.name == c.name; });
  });
}

std::string GeneratedContent::counters_text(std::string_view name, std::string_view separator,
                                            const css::ListStyleType& style) {
  std::string out;
  for (const Counter& c : counters_) {
    if (c.name != name) continue;
    if (!out.empty()) out += separator;
    out += css::counter_text(c.value, style);
  }
  // counters() of a counter that doesn't exist shows a new one's 0.
  return out.empty() ? css::counter_text(0, style) : out;
}

std::string GeneratedContent::text(const css::Content& content, const ComputedStyle& style,
                                   const dom::Document& document, dom::NodeId element) {
  std::string out;
  std::vector<std::pair<std::string, std::string>> language;
  auto marks = [&]() -> const std::vector<std::pair<std::string, std::string>>& {
    if (style.quotes.kind == css::Quotes::Kind::pairs) return style.quotes.pairs;
    if (language.empty()) language = language_quotes(document, element);
    return language;
  };
  for (const css::ContentItem& item : content.items) {
    switch (item.kind) {
      case css::ContentItem::Kind::string:
        out += item.text;
        break;
      case css::ContentItem::Kind::attribute:
        if (const std::string* value = document.node(element).attribute(item.text)) out += *value;
        break;
      case css::ContentItem::Kind::open_quote:
        if (style.quotes.kind != css::Quotes::Kind::none) {
          const auto& pairs = marks();
          out += pairs[std::min(quote_depth_, pairs.size() - 1)].first;
        }
        ++quote_depth_;
        break;
      case css::ContentItem::Kind::close_quote:
        if (quote_depth_ == 0) break;
        --quote_depth_;
        if (style.quotes.kind != css::Quotes::Kind::none) {
          const auto& pairs = marks();
          out += pairs[std::min(quote_depth_, pairs.size() - 1)].second;
        }
        break;
      case css::ContentItem::Kind::no_open_quote:
        ++quote_depth_;
        break;
      case css::ContentItem::Kind::no_close_quote:
        if (quote_depth_ > 0) --quote_depth_;
        break;
      case css::ContentItem::Kind::counter: {
        const Counter* c = innermost(item.text);
        out += css::counter_text(c != nullptr ? c->value : 0, item.style);
        break;
      }
      case css::ContentItem::Kind::counters:
        out += counters_text(item.text, item.separator, item.style);
        break;
    }
  }
  return out;
}

std::string GeneratedContent::marker(const ComputedStyle& marker_style, const dom::Document& document,
                                     dom::NodeId element) {
  if (marker_style.content.kind == css::Content::Kind::none) return {};
  if (marker_style.content.kind == css::Content::Kind::items) {
    return text(marker_style.content, marker_style, document, element);
  }
  const Counter* c = innermost(kListItem);
  return css::marker_text(c != nullptr ? c->value : 0, marker_style.list_style_type);
}

}  // namespace htmldraw::style
