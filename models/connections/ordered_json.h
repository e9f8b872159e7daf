// A JSON value that keeps what other programs' settings files hold as written: member order, duplicate
// keys and number texts; with a strict parser that says where it stopped, and one fixed pretty writer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kirova::models::connections {

struct OrderedJSONMember;

class OrderedJSON {
 public:
  enum class Kind { boolean, number, string, array, object, null };
  using Member = OrderedJSONMember;

  struct ParseError {
    std::int64_t offset = 0;
    std::string reason;
    std::string description() const;
    bool operator==(const ParseError&) const = default;
  };

  OrderedJSON() = default;  // null
  static OrderedJSON boolean(bool value);
  static OrderedJSON number(std::string text);
  static OrderedJSON string(std::string text);
  static OrderedJSON array(std::vector<OrderedJSON> elements = {});
  static OrderedJSON object(std::vector<Member> members = {});
  static OrderedJSON null() { return {}; }

  // The document's bytes read as UTF-8; any of the six kinds may stand at the top.
  static std::expected<OrderedJSON, ParseError> parse(std::string_view bytes);
  // The indent unit of an existing document, so that it is written back the way it was indented; a run
  // longer than `max_indent_unit` bytes counts as no unit (two spaces), as no file is indented so.
  static constexpr std::size_t max_indent_unit = 8;
  static std::string indent_unit(std::string_view bytes);

  Kind kind() const { return kind_; }
  bool bool_value() const { return flag_; }
  // The number's text, or the string's decoded text.
  const std::string& text() const { return text_; }
  const std::vector<OrderedJSON>& elements() const { return elements_; }
  const std::vector<Member>& members() const { return members_; }

  // On an object, the value of the last member with the key; nothing otherwise.
  const OrderedJSON* operator[](std::string_view key) const;
  std::optional<std::string> string_value() const;
  // On an object, a copy without any member of the key; other kinds come back unchanged.
  OrderedJSON removing(std::string_view key) const;
  // On an object, the first member of the key takes the value in its place and later ones go; a new key
  // is appended. Other kinds come back unchanged.
  OrderedJSON setting(std::string_view key, OrderedJSON value) const;

  // The document in the pretty layout with `indent` as the unit, ending with a line feed.
  std::string data(std::string_view indent) const;
  // The same, or none once it would pass `limit` bytes: deep nesting makes the layout's indentation grow
  // with the square of the depth, so a document written back from outside bytes is bounded.
  std::optional<std::string> data(std::string_view indent, std::size_t limit) const;

  // Texts compare as canonically equivalent Unicode (their NFC forms); number texts compare as texts.
  bool operator==(const OrderedJSON& other) const;

 private:
  // False once `out` has passed `limit`; what was written by then is incomplete.
  bool write(std::string& out, std::string_view indent, int depth, std::size_t limit) const;

  Kind kind_ = Kind::null;
  bool flag_ = false;
  std::string text_;
  std::vector<OrderedJSON> elements_;
  std::vector<Member> members_;
};

struct OrderedJSONMember {
  std::string key;
  OrderedJSON value;
  bool operator==(const OrderedJSONMember& other) const;
};

// Canonical equivalence of two UTF-8 texts (equal NFC forms); byte equality for ASCII.
bool same_text(std::string_view a, std::string_view b);

}  // namespace kirova::models::connections
