// Reads face.toml with toml++ and describes every fault as the face's author needs to see it:
// the place in the file, the line with "^" marks under the fault, and what was wrong there.
#include "faces/manifest.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <sstream>

#include "base/join.h"
#include "base/quoted.h"
#include "base/toml.h"
#include "faces/internal/text.h"

namespace kirova::faces {

namespace {

using Keys = std::vector<std::string>;
using Words = std::span<const std::string_view>;

// The lists' order shows up in messages: expected_words names the allowed keys in this order, and
// read_fields looks for required ones in theirs, so a manifest with neither `name` nor `styles` is
// told about `name`. A key added here also needs its own branch in the reader's chain of ifs,
// whose final else takes whatever the earlier branches left.
constexpr std::array<std::string_view, 5> manifest_keys = {"name", "description", "styles", "options",
                                                           "data"};
constexpr std::array<std::string_view, 2> manifest_required = {"name", "styles"};
constexpr std::array<std::string_view, 3> style_keys = {"id", "name", "template"};
constexpr std::array<std::string_view, 2> style_required = {"id", "name"};
constexpr std::array<std::string_view, 6> option_keys = {"id",      "label",   "kind",
                                                         "choices", "default", "styles"};
constexpr std::array<std::string_view, 3> option_required = {"id", "label", "kind"};
constexpr std::array<std::string_view, 2> choice_keys = {"id", "label"};
// read_kind compares with these and names them in its message, so a kind left out of this array
// can't be read from a manifest.
constexpr std::array<OptionKind, 4> kinds = {OptionKind::choice, OptionKind::toggle, OptionKind::colour,
                                             OptionKind::text};

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_words(Words words) {
  auto ticked = [](std::string_view word) { return fmt::format("`{}`", word); };
  if (words.size() == 2) return ticked(words[0]) + " or " + ticked(words[1]);
  if (words.size() == 1) return ticked(words[0]);
  return "one of " + base::join(words, ", ", ticked);
}

// A TOML basic string: in double quotes, with the escapes TOML knows.
std::string toml_quoted(std::string_view text) { return base::quoted(text, base::QuoteStyle::toml); }

// An empty key is valid TOML only in quotes, so it doesn't count as bare.
bool is_bare_key(std::string_view key) {
  return !key.empty() && std::ranges::all_of(key, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// The column decides only when both positions are on the same line.
bool before(const toml::source_position& a, const toml::source_position& b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// A table's entries in the order the file wrote them (toml++ keeps tables sorted by key).
std::vector<std::pair<const toml::key*, const toml::node*>> in_file_order(const toml::table& table) {
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  // The entries are pointers into `table`, so the result must not outlive it.
  for (auto&& [key, node] : table) entries.emplace_back(&key, &node);
  std::ranges::stable_sort(entries, [](const auto& a, const auto& b) {
    return before(a.first->source().begin, b.first->source().begin);
  });
  return entries;
}

// The value as TOML writes it: strings quoted, arrays in brackets, tables inline.
std::string toml_text(const toml::node& node) {
  // Arrays and tables call back into this function for what they hold, so nested values come out
  // in full on one line.
  if (auto* string = node.as_string()) return toml_quoted(string->get());
  if (auto* array = node.as_array()) {
    return "[" + base::join(*array, ", ", [](const toml::node& item) { return toml_text(item); }) + "]";
  }
  if (auto* table = node.as_table()) {
    // Without this case an empty table would come out with two spaces between its braces.
    if (table->empty()) return "{}";
    auto entries = in_file_order(*table);
    return "{ " +
           base::join(entries, ", ",
                      [](const auto& entry) {
                        std::string_view key = entry.first->str();
                        // A key that needs quotes gets them, as in `{ size = 5, "line width" = 2
                        // }`.
                        return (is_bare_key(key) ? std::string(key) : toml_quoted(key)) + " = " +
                               toml_text(*entry.second);
                      }) +
           " }";
  }
  // What remains are numbers, booleans, dates and times, which toml++ writes itself; visit gives
  // the lambda the node in its concrete type.
  std::ostringstream out;
  node.visit([&](const auto& value) { out << value; });
  return out.str();
}

// What was found, for "invalid type" descriptions.
std::string found_text(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "string " + toml_quoted(node.as_string()->get());
    case toml::node_type::integer:
      return fmt::format("integer `{}`", toml_text(node));
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`", toml_text(node));
    case toml::node_type::boolean:
      return fmt::format("boolean `{}`", toml_text(node));
    // Arrays and tables are named by their type alone, since their contents could be long; the
    // excerpt shows the place.
    case toml::node_type::array:
      return "sequence";
    case toml::node_type::table:
      return "map";
    // A date, a time and a date with a time all end up here.
    default:
      return "datetime";
  }
}

// Splits off the first character (a UTF-8 sequence) of `text`.
std::string_view first_character(std::string_view text) {
  // Starting at 1 takes the first byte whatever it is, so a stray continuation byte still counts
  // as one character and the loop in excerpt moves forward each time.
  std::size_t length = 1;
  while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) ++length;
  return text.substr(0, length);
}

// The first byte TOML allows nowhere: a control character other than tab and line feed, or a
// carriage return that doesn't end a line. toml++ is not handed such text (its key parser asserts
// on a NUL).
std::optional<std::size_t> forbidden_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The byte must be unsigned: where char is signed, the bytes of non-ASCII characters are
    // negative and would pass for control characters in the test below 0x20.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\t' || byte == '\n') continue;
    // A carriage return as the very last byte has no line feed after it and is refused.
    if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (byte < 0x20 || byte == 0x7F) return i;
  }
  return std::nullopt;
}

// Turns manifest text into a Manifest, or into the first fault found. read() refuses forbidden
// bytes, has toml++ parse the rest, and walks the tree from the root: read_fields visits a table's
// keys and hands each value to a reader for its type, which may go down again through read_record
// or read_sequence. The list of keys passed along grows on the way down and becomes the "in" line
// of a message. Faults are built by fault(), which goes back to the original text for the line to
// show.
class ManifestReader {
 public:
  explicit ManifestReader(std::string_view text) : text_(text) {}

  base::Result<Manifest> read() const {
    // This must come before the parse, which relies on such bytes being gone.
    if (auto at = forbidden_control(text_)) {
      const toml::source_position place = position_of(*at);
      // Begin and end are the same place here, so excerpt finds no end to stop at and marks from
      // the control character to the end of its line.
      const toml::source_region region{place, place, nullptr};
      return base::fail(fault(&region,
                              fmt::format("control character U+{:04X} is not allowed in TOML",
                                          static_cast<unsigned char>(text_[*at])),
                              {}));
    }
    // The nodes and keys used below belong to `parsed`, which therefore has to live until the
    // manifest is filled; the strings are copied out of it.
    auto parsed = toml::parse(text_);
    if (!parsed) {
      // A syntax fault has no key path yet, so its message has no "in" line.
      return base::fail(fault(&parsed.error().source(), std::string(parsed.error().description()), {}));
    }
    const toml::table& root = parsed.table();
    Manifest manifest;
    // The root is read with no place and no keys, so a missing `styles` gives just "missing field
    // `styles`", without an excerpt or an "in" line.
    KIROVA_TRY(read_fields(
        root, nullptr, {}, manifest_keys, manifest_required,
        [&](std::string_view key, const toml::node& value, const Keys& keys) -> base::Result<void> {
          if (key == "name") {
            manifest.name = KIROVA_TRY(read_string(value, keys));
          } else if (key == "description") {
            manifest.description = KIROVA_TRY(read_string(value, keys));
          } else if (key == "styles") {
            manifest.styles = KIROVA_TRY(read_sequence(value, keys, &ManifestReader::read_style));
          } else if (key == "options") {
            manifest.options = KIROVA_TRY(read_sequence(value, keys, &ManifestReader::read_option));
          } else {
            // Only `data` can get here, because read_fields has already refused keys outside
            // manifest_keys.
            manifest.data = KIROVA_TRY(read_sequence(value, keys, &ManifestReader::read_string));
          }
          return {};
        }));
    return manifest;
  }

 private:
  base::Result<StyleEntry> read_style(const toml::node& node, const Keys& keys) const {
    return read_record<StyleEntry>(node, keys, "struct StyleEntry", style_keys, style_required,
                                   [&](StyleEntry& style, std::string_view key, const toml::node& value,
                                       const Keys& inner) -> base::Result<void> {
                                     // All of a style's keys hold strings, so the value is read
                                     // before the key is looked at. A number as the id fails with
                                     // "expected a string" in `styles.id`.
                                     std::string text = KIROVA_TRY(read_string(value, inner));
                                     if (key == "id") {
                                       style.id = std::move(text);
                                     } else if (key == "name") {
                                       style.name = std::move(text);
                                     } else {
                                       // This field is optional, so a style without `template`
                                       // stays distinct from one whose `template` is an empty
                                       // string.
                                       style.template_path = std::move(text);
                                     }
                                     return {};
                                   });
  }

  base::Result<OptionEntry> read_option(const toml::node& node, const Keys& keys) const {
    return read_record<OptionEntry>(
        node, keys, "struct OptionEntry", option_keys, option_required,
        [&](OptionEntry& option, std::string_view key, const toml::node& value,
            const Keys& inner) -> base::Result<void> {
          if (key == "id") {
            option.id = KIROVA_TRY(read_string(value, inner));
          } else if (key == "label") {
            option.label = KIROVA_TRY(read_string(value, inner));
          } else if (key == "kind") {
            option.kind = KIROVA_TRY(read_kind(value, inner));
          } else if (key == "choices") {
            option.choices = KIROVA_TRY(read_sequence(value, inner, &ManifestReader::read_choice));
          } else if (key == "default") {
            // This can't fail: a default of any type is taken as it is, and whether it suits the
            // option's kind isn't decided here.
            option.default_entry = read_default(value);
          } else {
            // Here the remaining key is `styles`, a list of plain strings, unlike the top-level
            // `styles`, which is a list of tables.
            option.styles = KIROVA_TRY(read_sequence(value, inner, &ManifestReader::read_string));
          }
          return {};
        });
  }

  base::Result<ChoiceInfo> read_choice(const toml::node& node, const Keys& keys) const {
    // The same list serves as allowed and required, because a choice must have both keys.
    return read_record<ChoiceInfo>(node, keys, "struct ChoiceInfo", choice_keys, choice_keys,
                                   [&](ChoiceInfo& choice, std::string_view key, const toml::node& value,
                                       const Keys& inner) -> base::Result<void> {
                                     (key == "id" ? choice.id : choice.label) =
                                         KIROVA_TRY(read_string(value, inner));
                                     return {};
                                   });
  }

  // A table read into a `Record` field by field; anything else is the wrong type (`wanted`).
  template <class Record, class OnField>
  base::Result<Record> read_record(const toml::node& node, const Keys& keys, std::string_view wanted,
                                   Words allowed, Words required, OnField on_field) const {
    auto* table = node.as_table();
    if (!table) return base::fail(invalid_type(node, wanted, keys));
    // Keys the table leaves out keep the record's default values, provided they aren't in
    // `required`.
    Record record;
    // The table's own node goes along as the place, so a missing field is shown at the table that
    // lacks it.
    KIROVA_TRY(read_fields(*table, &node, keys, allowed, required,
                           [&](std::string_view key, const toml::node& value, const Keys& inner) {
                             return on_field(record, key, value, inner);
                           }));
    return record;
  }

  base::Result<OptionKind> read_kind(const toml::node& node, const Keys& keys) const {
    if (auto* word = node.as_string()) {
      // The words are collected while comparing, so by the time nothing has matched the list for
      // the message is complete.
      std::vector<std::string_view> words;
      for (OptionKind kind : kinds) {
        if (word->get() == kind_word(kind)) return kind;
        words.push_back(kind_word(kind));
      }
      return base::fail(
          fault(&node.source(),
                fmt::format("unknown variant `{}`, expected {}", word->get(), expected_words(words)), keys));
    }
    // A table and the other wrong types get different messages: `kind = {}` gives "invalid type:
    // map, expected enum OptionKind", while `kind = 5` gives "wanted string or table".
    if (node.is_table()) return base::fail(invalid_type(node, "enum OptionKind", keys));
    return base::fail(fault(&node.source(), "wanted string or table", keys));
  }

  static DefaultEntry read_default(const toml::node& node) {
    DefaultEntry entry;
    // The TOML form is kept for every type. With `default = 5` the type stays `other`, `value`
    // stays empty and `toml` is "5"; with `default = true` both texts are "true", but only `toml`
    // would put quotes around a string.
    entry.toml = toml_text(node);
    if (auto* string = node.as_string()) {
      entry.type = DefaultEntry::Type::string;
      entry.value = string->get();
    } else if (auto* boolean = node.as_boolean()) {
      entry.type = DefaultEntry::Type::boolean;
      entry.value = boolean->get() ? "true" : "false";
    }
    return entry;
  }

  base::Result<std::string> read_string(const toml::node& node, const Keys& keys) const {
    if (auto* string = node.as_string()) return string->get();
    return base::fail(invalid_type(node, "a string", keys));
  }

  // An array whose items are each read with `read_item`.
  template <class Item>
  base::Result<std::vector<Item>> read_sequence(
      const toml::node& node, const Keys& keys,
      base::Result<Item> (ManifestReader::*read_item)(const toml::node&, const Keys&) const) const {
    // A single value isn't taken as a list of one; an empty array is accepted and gives an empty
    // vector.
    auto* array = node.as_array();
    if (!array) return base::fail(invalid_type(node, "a sequence", keys));
    std::vector<Item> items;
    // Items get the array's own keys, without an index, so a fault in the third style still reads
    // "in `styles.id`"; the line in the excerpt tells which one it is. The first item that fails
    // ends the reading.
    for (const toml::node& element : *array) items.push_back(KIROVA_TRY((this->*read_item)(element, keys)));
    return items;
  }

  // Visits a table's keys in file order: a key the table may not hold fails at the key, then each
  // value is read; a required key left out fails at the table's own place.
  template <class OnField>
  base::Result<void> read_fields(const toml::table& table, const toml::node* place, const Keys& keys,
                                 Words allowed, Words required, OnField on_field) const {
    for (auto [key, value] : in_file_order(table)) {
      Keys inner = keys;
      // The key is added before it is checked, so the message for an unknown key names that key in
      // its "in" line too.
      inner.emplace_back(key->str());
      if (std::ranges::find(allowed, key->str()) == allowed.end()) {
        return base::fail(fault(
            &key->source(),
            fmt::format("unknown field `{}`, expected {}", key->str(), expected_words(allowed)), inner));
      }
      KIROVA_TRY(on_field(key->str(), *value, inner));
    }
    // Missing keys are looked for only once all the keys present have been read without a fault.
    for (std::string_view key : required) {
      if (!table.contains(key)) {
        // The top level has no place of its own to point at.
        const toml::source_region* region = place ? &place->source() : nullptr;
        return base::fail(fault(region, fmt::format("missing field `{}`", key), keys));
      }
    }
    return {};
  }

  base::Error invalid_type(const toml::node& node, std::string_view wanted, const Keys& keys) const {
    // For `name = 5` this gives "invalid type: integer `5`, expected a string".
    return fault(&node.source(), fmt::format("invalid type: {}, expected {}", found_text(node), wanted),
                 keys);
  }

  base::Error fault(const toml::source_region* region, std::string description, const Keys& keys) const {
    std::string text;
    if (region && region->begin.line > 0) text = excerpt(*region) + "\n";
    text += description;
    if (!keys.empty()) text += "\nin `" + base::join(keys, ".", [](const auto& k) { return k; }) + "`";
    return base::Error(std::move(text));
  }

  // The header, the faulty line with its number and a line of "^" under the fault. Columns count
  // characters; the marks run to the fault's end, or to the end of its line when it spans lines.
  std::string excerpt(const toml::source_region& region) const {
    const auto line_number = region.begin.line;
    // Taking at least 1 keeps `column - 1` below from wrapping around, as these are unsigned.
    const std::size_t column = std::max<std::size_t>(region.begin.column, 1);
    std::string_view line = line_of(line_number);
    std::string shown;  // the line, its control characters (which the text refused) shown as U+FFFD
    std::string indent;
    std::size_t characters = 0;  // characters of the line from the fault on
    std::string_view rest = line;
    // `i` is the column of the current character, counted from 1 like the region's columns, so
    // characters before the fault build the indent and the others are counted for the marks.
    for (std::size_t i = 1; !rest.empty(); ++i) {
      std::string_view character = first_character(rest);
      rest.remove_prefix(character.size());
      const auto byte = static_cast<unsigned char>(character[0]);
      shown += (byte < 0x20 && byte != '\t') || byte == 0x7F ? std::string_view("\xEF\xBF\xBD") : character;
      if (i < column) {
        // A tab is repeated as a tab, so the marks stay under the fault at any tab width.
        indent += character == "\t" ? '\t' : ' ';
      } else {
        ++characters;
      }
    }
    // A fault can lie beyond the end of the line. With 7 characters and column 9 the loop leaves
    // an indent of 7, and one space is added to reach 8.
    if (indent.size() < column - 1) indent.append(column - 1 - indent.size(), ' ');
    std::size_t marks = characters;
    if (region.end.line == line_number && region.end.column > column) {
      // The end column is exclusive and is held to the line: on a line of 10 characters, a fault
      // from column 8 to column 12 would take 4 marks but gets 3.
      marks = std::min<std::size_t>(region.end.column - column, characters);
    }
    // A fault at the end of the line has no characters under it and still gets one mark.
    marks = std::max<std::size_t>(marks, 1);
    const std::string number = std::to_string(line_number);
    // The gutter is as wide as the line number, which keeps the bars in one column when the number
    // has two digits or more.
    const std::string gutter(number.size(), ' ');
    return fmt::format("TOML parse error at line {}, column {}\n{} |\n{} | {}\n{} | {}{}", line_number,
                       column, gutter, number, shown, gutter, indent, std::string(marks, '^'));
  }

  // The line and column (characters, from 1) of byte `offset`.
  toml::source_position position_of(std::size_t offset) const {
    std::string_view before = text_.substr(0, offset);
    const std::size_t line_start = before.rfind('\n') + 1;  // npos + 1 is 0
    const auto line = 1 + std::ranges::count(before, '\n');
    const auto column = 1 + std::ranges::count_if(before.substr(line_start), [](char c) {
                          // UTF-8 continuation bytes are skipped, so a character of several bytes
                          // moves the column by one, as excerpt expects.
                          return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                        });
    return {static_cast<toml::source_index>(line), static_cast<toml::source_index>(column)};
  }

  // Line `number` (from 1) of the text, without its line break.
  std::string_view line_of(std::size_t number) const {
    std::string_view rest = text_;
    for (std::size_t i = 1; i < number; ++i) {
      auto end = rest.find('\n');
      // A line number past the end of the text gives an empty line, under which excerpt still
      // places its mark.
      if (end == std::string_view::npos) return {};
      rest.remove_prefix(end + 1);
    }
    // On the last line find may return npos, and substr then keeps all that is left.
    rest = rest.substr(0, rest.find('\n'));
    // The carriage return of a CRLF ending would otherwise show up in the excerpt as U+FFFD.
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    return rest;
  }

  // A view, not a copy: the caller's text has to stay in place while the reader works, since
  // excerpts are cut from it.
  std::string_view text_;
};

}  // namespace

// The manifest and the error own their strings, so `text` may go once this returns.
base::Result<Manifest> read_manifest(std::string_view text) { return ManifestReader(text).read(); }

}  // namespace kirova::faces
