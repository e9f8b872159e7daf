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
// most MAX_ENTRIES texts, MAX_TEXT_BYTES of them and MAX_PARSED_BYTES of their parses, dropping the least
// recently used; a text or parse larger than that is parsed every time. The text budget is many times what
// a shipped face's style needs (some 15 KB), not what the largest page could hold.
class ParseCache {
 public:
  // Entries enough for a page of thousands of boxes with styles of their own (a grid of session cells has
  // some 800 texts), so such a page drawn again finds them; the byte budgets bound them anyway.
  static constexpr std::size_t MAX_ENTRIES = 4096;
  static constexpr std::size_t MAX_TEXT_BYTES = std::size_t{256} << 10;
  // A parse holds some 270 times the bytes of a short style attribute ("background: #163a22" parses to
  // 5 KB), so the count of entries alone let pages whose styles are new every frame keep 20 MB of parses,
  // most never read again. Twice what that grid of cells needs, so drawn again it still finds them all.
  static constexpr std::size_t MAX_PARSED_BYTES = std::size_t{8} << 20;

  std::shared_ptr<const StyleSheet> sheet(std::string_view text);
  std::shared_ptr<const DeclarationBlock> declarations(std::string_view text);
  std::shared_ptr<const DeclarationBlock> tailwind(std::string_view classes);

  std::size_t size() const;
  // What the kept parses hold, as estimated from their declarations.
  std::size_t parsed_bytes() const;

 private:
  using Parsed = std::variant<std::shared_ptr<const StyleSheet>, std::shared_ptr<const DeclarationBlock>>;
  struct Entry {
    ParsedKind kind;
    std::string text;
    Parsed parsed;
    std::size_t parsed_bytes;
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
  std::size_t parsed_bytes_ = 0;
};

}  // namespace htmldraw::css
