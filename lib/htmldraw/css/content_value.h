// Generated content as typed values: content (strings, attr(), quotes, counters), quotes, the counter
// properties and list-style-type.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "htmldraw/css/parser.h"

namespace htmldraw::css {

// A counter style (CSS Counter Styles 3, the predefined ones a list marker takes), or a string.
struct ListStyleType {
  enum class Kind : std::uint8_t {
    none,
    disc,
    circle,
    square,
    decimal,
    decimal_leading_zero,
    lower_alpha,
    upper_alpha,
    lower_roman,
    upper_roman,
    lower_greek,
    string,
  };
  Kind kind = Kind::disc;
  std::string text;  // for string
  bool operator==(const ListStyleType&) const = default;
};

struct ContentItem {
  enum class Kind : std::uint8_t {
    string,
    attribute,
    open_quote,
    close_quote,
    no_open_quote,
    no_close_quote,
    counter,
    counters,
  };
  Kind kind = Kind::string;
  std::string text{};       // the string, the attribute's name or the counter's name
  std::string separator{};  // counters()
  ListStyleType style{ListStyleType::Kind::decimal, {}};  // counter(), counters()
  bool operator==(const ContentItem&) const = default;
};

struct Content {
  enum class Kind : std::uint8_t { normal, none, items };
  Kind kind = Kind::normal;
  std::vector<ContentItem> items;
  bool operator==(const Content&) const = default;
};

// quotes: auto (the language's marks), none, or pairs of open and close marks by nesting level.
struct Quotes {
  enum class Kind : std::uint8_t { auto_, none, pairs };
  Kind kind = Kind::auto_;
  std::vector<std::pair<std::string, std::string>> pairs;
  bool operator==(const Quotes&) const = default;
};

// counter-reset, counter-increment, counter-set: names with their values, in order; empty for none.
struct CounterChanges {
  std::vector<std::pair<std::string, int>> counters;
  bool operator==(const CounterChanges&) const = default;
};

std::optional<Content> parse_content(std::span<const ComponentValue> value);
std::optional<Quotes> parse_quotes(std::span<const ComponentValue> value);
// `default_value` is what a name without a number gets (0 for reset and set, 1 for increment).
std::optional<CounterChanges> parse_counter_changes(std::span<const ComponentValue> value, int default_value);
std::optional<ListStyleType> parse_list_style_type(std::span<const ComponentValue> value);

}  // namespace htmldraw::css
