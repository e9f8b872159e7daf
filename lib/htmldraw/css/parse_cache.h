// Parsed style sheets and declaration lists kept across pages by their exact text: a face's sheets, style
// attributes and tw classes are the same from one frame to the next, and parsing them again was a large
// part of styling a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "htmldraw/css/stylesheet.h"

namespace htmldraw::css {

// What a text is parsed as; the same text read another way is another entry. All are parsed leniently,
// and none of these parses reads anything but the text (no base URL, viewport or fonts).
enum class ParsedKind : std::uint8_t {
  sheet,         // parse_stylesheet
  declarations,  // parse_declaration_list (a style attribute)
  tailwind,      // a tw attribute: parse_tailwind's declarations, as a declaration list
};

// Safe to share between threads. What it hands out is immutable and shared, so a page can't change what
// another page reads, and an entry dropped while a page still uses it lives on with that page. Holds at
// most MAX_ENTRIES texts and MAX_TEXT_BYTES of them, dropping the least recently used; a text longer
// than that is parsed every time. A parse takes many times its text's bytes, so the budget is many times
// what a shipped face's style needs (some 15 KB), not what the largest page could hold.
class ParseCache {
 public:
  // Entries enough for a page of thousands of boxes with styles of their own (a grid of session cells has
  // some 800 texts), so such a page drawn again finds them; the byte budget bounds them anyway.
  static constexpr std::size_t MAX_ENTRIES = 4096;
  static constexpr std::size_t MAX_TEXT_BYTES = std::size_t{256} << 10;

  std::shared_ptr<const StyleSheet> sheet(std::string_view text);
  std::shared_ptr<const DeclarationBlock> declarations(std::string_view text);
  std::shared_ptr<const DeclarationBlock> tailwind(std::string_view classes);

  std::size_t size() const;

 private:
  using Parsed = std::variant<std::shared_ptr<const StyleSheet>, std::shared_ptr<const DeclarationBlock>>;
  struct Entry {
    ParsedKind kind;
    std::string text;
    Parsed parsed;
  };
  // Points into the entry's own text, so a look-up needs no copy of the text it looks for.
  struct Key {
    ParsedKind kind;
    std::string_view text;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };

  template <class T, class Parse>
  std::shared_ptr<const T> find_or_parse(ParsedKind kind, std::string_view text, Parse parse);

  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> by_key_;
  std::size_t text_bytes_ = 0;
};

}  // namespace htmldraw::css
