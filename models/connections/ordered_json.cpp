// The ordered JSON value: a strict parser that reports the first fault with its byte offset, the edits
// that keep every other member in place, and the pretty writer used to write other programs' files back.
#include "models/connections/ordered_json.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <fmt/format.h>
#include <algorithm>

#include "base/quoted.h"
#include "base/utf8.h"

namespace kirova::models::connections {

namespace {

constexpr int max_depth = 255;

bool is_space(unsigned char byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }
bool is_digit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

int hex_value(unsigned char byte) {
  if (is_digit(byte)) return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

using ParseFailure = std::unexpected<OrderedJSON::ParseError>;

class Parser {
 public:
  explicit Parser(std::string_view bytes) : bytes_(bytes) {}

  std::expected<OrderedJSON, OrderedJSON::ParseError> document() {
    skip_space();
    auto value = parse_value(0);
    if (!value) return value;
    skip_space();
    if (!at_end()) return fail("more after the end", offset_);
    return value;
  }

 private:
  bool at_end() const { return offset_ >= bytes_.size(); }
  unsigned char byte() const { return static_cast<unsigned char>(bytes_[offset_]); }
  void skip_space() {
    while (!at_end() && is_space(byte())) ++offset_;
  }
  static ParseFailure fail(std::string reason, std::size_t offset) {
    return ParseFailure(OrderedJSON::ParseError{static_cast<std::int64_t>(offset), std::move(reason)});
  }

  std::expected<OrderedJSON, OrderedJSON::ParseError> parse_value(int depth) {
    if (depth > max_depth) return fail("nested too deeply", offset_);
    if (at_end()) return parse_number();
    switch (byte()) {
      case '[':
        return parse_array(depth);
      case '{':
        return parse_object(depth);
      case 'n':
        if (auto done = expect("null"); !done) return std::unexpected(done.error());
        return OrderedJSON::null();
      case 't':
        if (auto done = expect("true"); !done) return std::unexpected(done.error());
        return OrderedJSON::boolean(true);
      case 'f':
        if (auto done = expect("false"); !done) return std::unexpected(done.error());
        return OrderedJSON::boolean(false);
      case '"': {
        auto text = parse_string();
        if (!text) return std::unexpected(text.error());
        return OrderedJSON::string(std::move(*text));
      }
      default:
        return parse_number();
    }
  }

  std::expected<OrderedJSON, OrderedJSON::ParseError> parse_array(int depth) {
    ++offset_;
    skip_space();
    std::vector<OrderedJSON> elements;
    if (!at_end() && byte() == ']') {
      ++offset_;
      return OrderedJSON::array();
    }
    for (;;) {
      skip_space();
      auto element = parse_value(depth + 1);
      if (!element) return element;
      elements.push_back(std::move(*element));
      skip_space();
      if (!at_end() && byte() == ',') {
        ++offset_;
        continue;
      }
      if (auto done = expect("]"); !done) return std::unexpected(done.error());
      return OrderedJSON::array(std::move(elements));
    }
  }

  std::expected<OrderedJSON, OrderedJSON::ParseError> parse_object(int depth) {
    ++offset_;
    skip_space();
    std::vector<OrderedJSON::Member> members;
    if (!at_end() && byte() == '}') {
      ++offset_;
      return OrderedJSON::object();
    }
    for (;;) {
      skip_space();
      if (at_end() || byte() != '"') return fail("expected a key", offset_);
      auto key = parse_string();
      if (!key) return std::unexpected(key.error());
      skip_space();
      if (auto done = expect(":"); !done) return std::unexpected(done.error());
      skip_space();
      auto value = parse_value(depth + 1);
      if (!value) return value;
      members.push_back({std::move(*key), std::move(*value)});
      skip_space();
      if (!at_end() && byte() == ',') {
        ++offset_;
        continue;
      }
      if (auto done = expect("}"); !done) return std::unexpected(done.error());
      return OrderedJSON::object(std::move(members));
    }
  }

  std::expected<void, OrderedJSON::ParseError> expect(std::string_view literal) {
    for (char wanted : literal) {
      if (at_end() || bytes_[offset_] != wanted) return fail(fmt::format("expected {}", literal), offset_);
      ++offset_;
    }
    return {};
  }

  bool digits() {
    const std::size_t start = offset_;
    while (!at_end() && is_digit(byte())) ++offset_;
    return offset_ > start;
  }

  std::expected<OrderedJSON, OrderedJSON::ParseError> parse_number() {
    const std::size_t start = offset_;
    if (!at_end() && byte() == '-') ++offset_;
    if (!at_end() && byte() == '0') {
      ++offset_;
    } else if (!digits()) {
      return fail("expected a value", offset_);
    }
    if (!at_end() && byte() == '.') {
      ++offset_;
      if (!digits()) return fail("expected digits", offset_);
    }
    if (!at_end() && (byte() == 'e' || byte() == 'E')) {
      ++offset_;
      if (!at_end() && (byte() == '+' || byte() == '-')) ++offset_;
      if (!digits()) return fail("expected digits", offset_);
    }
    return OrderedJSON::number(std::string(bytes_.substr(start, offset_ - start)));
  }

  std::expected<unsigned, OrderedJSON::ParseError> parse_four_hex() {
    if (bytes_.size() - offset_ < 4) return fail("expected four hex digits", offset_);
    unsigned value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const int digit = hex_value(static_cast<unsigned char>(bytes_[offset_ + i]));
      if (digit < 0) return fail("expected four hex digits", offset_);
      value = value * 16 + static_cast<unsigned>(digit);
    }
    offset_ += 4;
    return value;
  }

  // After "\u": one code point, a surrogate pair taken together.
  std::expected<char32_t, OrderedJSON::ParseError> parse_unicode_escape() {
    const auto first = parse_four_hex();
    if (!first) return std::unexpected(first.error());
    if (*first >= 0xDC00 && *first <= 0xDFFF) return fail("a lone surrogate", offset_);
    if (*first < 0xD800 || *first > 0xDBFF) return static_cast<char32_t>(*first);
    if (at_end() || byte() != '\\') return fail("a lone surrogate", offset_);
    ++offset_;
    if (at_end() || byte() != 'u') return fail("a lone surrogate", offset_);
    ++offset_;
    const auto second = parse_four_hex();
    if (!second) return std::unexpected(second.error());
    if (*second < 0xDC00 || *second > 0xDFFF) return fail("a lone surrogate", offset_);
    return static_cast<char32_t>(0x10000 + (*first - 0xD800) * 0x400 + (*second - 0xDC00));
  }

  std::expected<std::string, OrderedJSON::ParseError> parse_string() {
    ++offset_;
    std::string text;
    for (;;) {
      if (at_end()) return fail("unterminated string", offset_);
      const unsigned char next = byte();
      ++offset_;
      if (next < 0x20) return fail("a control character in a string", offset_);
      if (next == '"') break;
      if (next != '\\') {
        text += static_cast<char>(next);
        continue;
      }
      if (at_end()) return fail("unterminated string", offset_);
      const unsigned char escape = byte();
      ++offset_;
      switch (escape) {
        case '"':
        case '/':
        case '\\':
          text += static_cast<char>(escape);
          break;
        case 'b':
          text += '\b';
          break;
        case 'f':
          text += '\f';
          break;
        case 'n':
          text += '\n';
          break;
        case 'r':
          text += '\r';
          break;
        case 't':
          text += '\t';
          break;
        case 'u': {
          const auto code = parse_unicode_escape();
          if (!code) return std::unexpected(code.error());
          base::append_utf8(text, *code);
          break;
        }
        default:
          return fail("unknown escape", offset_);
      }
    }
    if (!base::is_utf8(text)) return fail("not UTF-8", offset_);
    return text;
  }

  std::string_view bytes_;
  std::size_t offset_ = 0;
};

void append_escaped(std::string& out, std::string_view text) {
  base::append_quoted(out, text, base::QuoteStyle::json);
}

void append_indent(std::string& out, std::string_view unit, int times) {
  for (int i = 0; i < times; ++i) out += unit;
}

std::string nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString normal =
      normalizer->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size())), status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  normal.toUTF8String(out);
  return out;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool same_text(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (is_ascii(a) && is_ascii(b)) return false;
  return nfc(a) == nfc(b);
}

std::string OrderedJSON::ParseError::description() const {
  return fmt::format("{} at byte {}", reason, offset);
}

OrderedJSON OrderedJSON::boolean(bool value) {
  OrderedJSON json;
  json.kind_ = Kind::boolean;
  json.flag_ = value;
  return json;
}

OrderedJSON OrderedJSON::number(std::string text) {
  OrderedJSON json;
  json.kind_ = Kind::number;
  json.text_ = std::move(text);
  return json;
}

OrderedJSON OrderedJSON::string(std::string text) {
  OrderedJSON json;
  json.kind_ = Kind::string;
  json.text_ = std::move(text);
  return json;
}

OrderedJSON OrderedJSON::array(std::vector<OrderedJSON> elements) {
  OrderedJSON json;
  json.kind_ = Kind::array;
  json.elements_ = std::move(elements);
  return json;
}

OrderedJSON OrderedJSON::object(std::vector<Member> members) {
  OrderedJSON json;
  json.kind_ = Kind::object;
  json.members_ = std::move(members);
  return json;
}

std::expected<OrderedJSON, OrderedJSON::ParseError> OrderedJSON::parse(std::string_view bytes) {
  return Parser(bytes).document();
}

std::string OrderedJSON::indent_unit(std::string_view bytes) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    const std::size_t run = std::min(line.find_first_not_of(" \t"), line.size());
    if (run > 0 && run < line.size() && line[run] != '\r') {
      return run <= max_indent_unit ? std::string(line.substr(0, run)) : "  ";
    }
  }
  return "  ";
}

const OrderedJSON* OrderedJSON::operator[](std::string_view key) const {
  if (kind_ != Kind::object) return nullptr;
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (same_text(it->key, key)) return &it->value;
  }
  return nullptr;
}

std::optional<std::string> OrderedJSON::string_value() const {
  if (kind_ != Kind::string) return std::nullopt;
  return text_;
}

OrderedJSON OrderedJSON::removing(std::string_view key) const {
  if (kind_ != Kind::object) return *this;
  OrderedJSON copy = *this;
  std::erase_if(copy.members_, [&](const Member& member) { return same_text(member.key, key); });
  return copy;
}

OrderedJSON OrderedJSON::setting(std::string_view key, OrderedJSON value) const {
  if (kind_ != Kind::object) return *this;
  OrderedJSON copy;
  copy.kind_ = Kind::object;
  bool placed = false;
  for (const Member& member : members_) {
    if (!same_text(member.key, key)) {
      copy.members_.push_back(member);
    } else if (!placed) {
      copy.members_.push_back({member.key, value});
      placed = true;
    }
  }
  if (!placed) copy.members_.push_back({std::string(key), std::move(value)});
  return copy;
}

std::string OrderedJSON::data(std::string_view indent) const {
  std::string out;
  write(out, indent, 0, std::string::npos);
  out += '\n';
  return out;
}

std::optional<std::string> OrderedJSON::data(std::string_view indent, std::size_t limit) const {
  std::string out;
  if (!write(out, indent, 0, limit) || out.size() + 1 > limit) return std::nullopt;
  out += '\n';
  return out;
}

bool OrderedJSON::write(std::string& out, std::string_view indent, int depth, std::size_t limit) const {
  switch (kind_) {
    case Kind::null:
      out += "null";
      break;
    case Kind::boolean:
      out += flag_ ? "true" : "false";
      break;
    case Kind::number:
      out += text_;
      break;
    case Kind::string:
      append_escaped(out, text_);
      break;
    case Kind::array:
      if (elements_.empty()) {
        out += "[]";
        break;
      }
      out += "[\n";
      for (std::size_t i = 0; i < elements_.size(); ++i) {
        append_indent(out, indent, depth + 1);
        if (!elements_[i].write(out, indent, depth + 1, limit)) return false;
        out += i + 1 < elements_.size() ? ",\n" : "\n";
      }
      append_indent(out, indent, depth);
      out += ']';
      break;
    case Kind::object:
      if (members_.empty()) {
        out += "{}";
        break;
      }
      out += "{\n";
      for (std::size_t i = 0; i < members_.size(); ++i) {
        append_indent(out, indent, depth + 1);
        append_escaped(out, members_[i].key);
        out += ": ";
        if (!members_[i].value.write(out, indent, depth + 1, limit)) return false;
        out += i + 1 < members_.size() ? ",\n" : "\n";
      }
      append_indent(out, indent, depth);
      out += '}';
      break;
  }
  return out.size() <= limit;
}

bool OrderedJSON::operator==(const OrderedJSON& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::null:
      return true;
    case Kind::boolean:
      return flag_ == other.flag_;
    case Kind::number:
    case Kind::string:
      return same_text(text_, other.text_);
    case Kind::array:
      return elements_ == other.elements_;
    case Kind::object:
      return members_ == other.members_;
  }
  return false;
}

bool OrderedJSONMember::operator==(const OrderedJSONMember& other) const {
  return same_text(key, other.key) && value == other.value;
}

}  // namespace kirova::models::connections
