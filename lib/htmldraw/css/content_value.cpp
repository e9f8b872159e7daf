// The grammars of generated content: content, quotes, counter-reset/-increment/-set, list-style-type.
#include "htmldraw/css/content_value.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace htmldraw::css {
namespace {

// Turns the component values of the generated content properties into typed results, with an empty
// optional meaning that the whole value is invalid. Each public parser first reduces its input to
// words with words(), deals with keywords that must stand alone, and then reads the rest in order.
// Counter functions inside content go through counter_item(), which shares counter_style_name()
// with parse_list_style_type() and custom_ident() with parse_counter_changes(). The parsers share
// no mutable state and can be called in any order.
struct NamedStyle {
  std::string_view name;
  ListStyleType::Kind kind;
};

// Several names may lead to one kind, as lower-latin and lower-alpha do. The table is searched
// before the reserved words are refused and before the decimal fallback, so a name left out here
// would quietly count in decimal.
constexpr NamedStyle kStyles[] = {
    {"none", ListStyleType::Kind::none},
    {"disc", ListStyleType::Kind::disc},
    {"circle", ListStyleType::Kind::circle},
    {"square", ListStyleType::Kind::square},
    {"decimal", ListStyleType::Kind::decimal},
    {"decimal-leading-zero", ListStyleType::Kind::decimal_leading_zero},
    {"lower-alpha", ListStyleType::Kind::lower_alpha},
    {"lower-latin", ListStyleType::Kind::lower_alpha},
    {"upper-alpha", ListStyleType::Kind::upper_alpha},
    {"upper-latin", ListStyleType::Kind::upper_alpha},
    {"lower-roman", ListStyleType::Kind::lower_roman},
    {"upper-roman", ListStyleType::Kind::upper_roman},
    {"lower-greek", ListStyleType::Kind::lower_greek},
};

// A counter style's name. A name that isn't predefined may be an @counter-style rule's; the
// renderer has none, so it counts in decimal, the fallback every counter style ends at.
std::optional<ListStyleType> counter_style_name(const ComponentValue& v) {
  if (!v.is_token(TokenType::ident)) return std::nullopt;
  for (const NamedStyle& s : kStyles) {
    if (equals_ignoring_case(v.token.value, s.name)) return ListStyleType{s.kind, {}};
  }
  const std::string& name = v.token.value;
  // These words are reserved and can't name a counter style, so they make the value invalid
  // instead of falling back to decimal.
  if (equals_ignoring_case(name, "inherit") || equals_ignoring_case(name, "initial") ||
      equals_ignoring_case(name, "unset") || equals_ignoring_case(name, "default")) {
    return std::nullopt;
  }
  return ListStyleType{ListStyleType::Kind::decimal, {}};
}

// The arguments of a function split at commas, each without white space around it.
std::vector<std::vector<const ComponentValue*>> arguments(const ComponentValue& function) {
  // Starts with one empty list, so a function without arguments yields one empty argument and a
  // trailing comma yields an empty last one. counter_item() relies on this to refuse both.
  std::vector<std::vector<const ComponentValue*>> out(1);
  for (const ComponentValue& c : function.children) {
    if (c.is_token(TokenType::comma)) {
      out.emplace_back();
    } else if (!c.is_whitespace()) {
      out.back().push_back(&c);
    }
  }
  return out;
}

// Reserved words can't name a counter. "none" is among them because alone it means no counter
// changes, so it can't also be a name within a list.
bool custom_ident(const ComponentValue* v) {
  return v->is_token(TokenType::ident) && !equals_ignoring_case(v->token.value, "none") &&
         !equals_ignoring_case(v->token.value, "inherit") &&
         !equals_ignoring_case(v->token.value, "initial") && !equals_ignoring_case(v->token.value, "unset") &&
         !equals_ignoring_case(v->token.value, "default");
}

// The caller has already checked that this is counter() or counters(); any other function would be
// read as counter().
std::optional<ContentItem> counter_item(const ComponentValue& v) {
  auto args = arguments(v);
  bool plural = v.is_function("counters");
  std::size_t count = args.size();
  // counter() takes a name and an optional style; counters() needs a separator string between
  // them, so its limits are one higher.
  if (count < (plural ? 2u : 1u) || count > (plural ? 3u : 2u)) return std::nullopt;
  for (const auto& arg : args) {
    // Exactly one value per argument is what makes the [0] accesses below valid.
    if (arg.size() != 1) return std::nullopt;
  }
  if (!custom_ident(args[0][0])) return std::nullopt;
  ContentItem item;
  item.kind = plural ? ContentItem::Kind::counters : ContentItem::Kind::counter;
  item.text = args[0][0]->token.value;
  // The position of the optional style: 1 after the name, or 2 when a separator precedes it.
  std::size_t next = 1;
  if (plural) {
    if (!args[1][0]->is_token(TokenType::string)) return std::nullopt;
    item.separator = args[1][0]->token.value;
    next = 2;
  }
  if (next < count) {
    auto style = counter_style_name(*args[next][0]);
    if (!style) return std::nullopt;
    item.style = *style;
  }
  return item;
}

ContentItem content_item(ContentItem::Kind kind, std::string text) {
  ContentItem item;
  item.kind = kind;
  item.text = std::move(text);
  return item;
}

}  // namespace

std::optional<Content> parse_content(std::span<const ComponentValue> value) {
  auto w = words(value);
  if (w.empty()) return std::nullopt;
  Content out;
  // The keywords count only when alone. In a longer value they reach the loop, match nothing there
  // and make it invalid.
  if (w.size() == 1 && w[0]->is_token(TokenType::ident)) {
    if (w[0]->token.is_ident("normal")) return out;
    if (w[0]->token.is_ident("none")) {
      out.kind = Content::Kind::none;
      return out;
    }
  }
  out.kind = Content::Kind::items;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const ComponentValue* v = w[i];
    if (v->is_token(TokenType::string)) {
      out.items.push_back(content_item(ContentItem::Kind::string, v->token.value));
      continue;
    }
    if (v->token.is_delim('/') && v->kind == ComponentValue::Kind::token) {
      // The alternative text after "/" is for speech; it draws nothing. It is strings and attr()s.
      if (i + 1 == w.size()) return std::nullopt;
      // The alternative text is checked although it is dropped, since a bad part after the slash
      // still invalidates the declaration.
      for (std::size_t j = i + 1; j < w.size(); ++j) {
        if (!w[j]->is_token(TokenType::string) && !w[j]->is_function("attr")) return std::nullopt;
      }
      // Ends the outer loop, keeping the items gathered before the slash as the result.
      break;
    }
    if (v->is_function("attr")) {
      auto args = words(v->children);
      // Just a bare attribute name is accepted, so an attr() with a type or a fallback is refused.
      // The name is stored in lower case, as HTML attribute names ignore case.
      if (args.size() != 1 || !args[0]->is_token(TokenType::ident)) return std::nullopt;
      out.items.push_back(content_item(ContentItem::Kind::attribute, to_lower_ascii(args[0]->token.value)));
      continue;
    }
    if (v->is_function("counter") || v->is_function("counters")) {
      auto item = counter_item(*v);
      if (!item) return std::nullopt;
      out.items.push_back(std::move(*item));
      continue;
    }
    if (v->is_token(TokenType::ident)) {
      struct Quote {
        std::string_view name;
        ContentItem::Kind kind;
      };
      static constexpr Quote kQuotes[] = {{"open-quote", ContentItem::Kind::open_quote},
                                          {"close-quote", ContentItem::Kind::close_quote},
                                          {"no-open-quote", ContentItem::Kind::no_open_quote},
                                          {"no-close-quote", ContentItem::Kind::no_close_quote}};
      // A continue inside the inner loop would only move on to the next quote name, so the flag
      // carries the match out to the outer loop.
      bool found = false;
      for (const Quote& q : kQuotes) {
        if (equals_ignoring_case(v->token.value, q.name)) {
          out.items.push_back(content_item(q.kind, {}));
          found = true;
        }
      }
      if (found) continue;
    }
    // One unknown word discards everything read so far; a partial list is not returned.
    return std::nullopt;
  }
  return out;
}

std::optional<Quotes> parse_quotes(std::span<const ComponentValue> value) {
  auto w = words(value);
  if (w.empty()) return std::nullopt;
  Quotes out;
  if (w.size() == 1 && w[0]->is_token(TokenType::ident)) {
    if (w[0]->token.is_ident("auto")) return out;
    if (w[0]->token.is_ident("none")) {
      out.kind = Quotes::Kind::none;
      return out;
    }
    return std::nullopt;
  }
  // Strings come as opening and closing pairs, so four strings make two nesting levels. Checking
  // for an even count first keeps w[i + 1] in range below.
  if (w.size() % 2 != 0) return std::nullopt;
  out.kind = Quotes::Kind::pairs;
  for (std::size_t i = 0; i < w.size(); i += 2) {
    if (!w[i]->is_token(TokenType::string) || !w[i + 1]->is_token(TokenType::string)) return std::nullopt;
    out.pairs.emplace_back(w[i]->token.value, w[i + 1]->token.value);
  }
  return out;
}

// A name without a number gets default_value, so one parser serves properties with different
// defaults. With a default of 1, "a 2 b" gives (a, 2) and (b, 1). Repeated names are all kept, in
// the order written.
std::optional<CounterChanges> parse_counter_changes(std::span<const ComponentValue> value,
                                                    int default_value) {
  auto w = words(value);
  if (w.empty()) return std::nullopt;
  CounterChanges out;
  if (w.size() == 1 && w[0]->token.is_ident("none") && w[0]->kind == ComponentValue::Kind::token) return out;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (!custom_ident(w[i])) return std::nullopt;
    int amount = default_value;
    if (i + 1 < w.size() && w[i + 1]->is_token(TokenType::number)) {
      const Token& n = w[i + 1]->token;
      // A fraction such as 1.5 invalidates the whole value instead of being rounded.
      if (!n.is_integer) return std::nullopt;
      // Values past what an int holds are clamped, as browsers clamp them.
      double clamped = std::clamp(n.number, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX));
      // The clamp has to come before this cast, because converting a double outside int's range is
      // undefined behaviour.
      amount = static_cast<int>(clamped);
      out.counters.emplace_back(w[i]->token.value, amount);
      // Steps over the number just used; otherwise the next round would take it for a counter name
      // and refuse the value.
      ++i;
      continue;
    }
    out.counters.emplace_back(w[i]->token.value, amount);
  }
  return out;
}

std::optional<ListStyleType> parse_list_style_type(std::span<const ComponentValue> value) {
  auto w = words(value);
  if (w.size() != 1) return std::nullopt;
  // A string is the marker text itself and is kept as written, without being looked up as a style
  // name, so "disc" in quotes is text.
  if (w[0]->is_token(TokenType::string)) return ListStyleType{ListStyleType::Kind::string, w[0]->token.value};
  return counter_style_name(*w[0]);
}

}  // namespace htmldraw::css
