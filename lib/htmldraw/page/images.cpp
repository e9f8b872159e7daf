// Finding and placing pictures. data: URLs are decoded and loaded per page; named resources arrive
// decoded already.
#include "htmldraw/page/images.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "htmldraw/css/tokenizer.h"

namespace htmldraw::page {
namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=' || c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    int v = base64_value(c);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0, count = 0;
    }
  }
  if (count == 1) return std::nullopt;
  if (count == 2) out.push_back(static_cast<std::uint8_t>(bits >> 4));
  if (count == 3) {
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::uint8_t> decode_percent(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<std::uint8_t>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(static_cast<std::uint8_t>(text[i]));
    }
  }
  return out;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && css::equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// One axis of object-position: a fraction of the free room, plus px.
struct Offset {
  float fraction = 0.5f;
  float px = 0;
};

std::optional<Offset> parse_offset(std::string_view token) {
  if (token == "left" || token == "top") return Offset{0, 0};
  if (token == "center") return Offset{0.5f, 0};
  if (token == "right" || token == "bottom") return Offset{1, 0};
  float number = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), number);
  if (ec != std::errc() || !std::isfinite(number)) return std::nullopt;
  std::string_view unit(end, token.data() + token.size() - end);
  if (unit == "%") return Offset{number / 100, 0};
  if (unit == "px" || (unit.empty() && number == 0)) return Offset{0, number};
  return std::nullopt;
}

// "x y", "x", "y x" with keywords that name their axis; anything else centres.
std::pair<Offset, Offset> parse_position(std::string_view text) {
  std::vector<std::string_view> tokens;
  text = trim(text);
  while (!text.empty()) {
    std::size_t space = text.find_first_of(" \t\n");
    tokens.push_back(text.substr(0, space));
    text = space == std::string_view::npos ? std::string_view{} : trim(text.substr(space));
  }
  Offset x, y;
  if (tokens.empty() || tokens.size() > 2) return {x, y};
  bool swapped = tokens[0] == "top" || tokens[0] == "bottom" ||
                 (tokens.size() == 2 && (tokens[1] == "left" || tokens[1] == "right"));
  auto first = parse_offset(tokens[0]);
  auto second = tokens.size() == 2 ? parse_offset(tokens[1]) : std::optional<Offset>(Offset{});
  if (!first || !second) return {Offset{}, Offset{}};
  if (tokens.size() == 1 && (tokens[0] == "top" || tokens[0] == "bottom")) return {Offset{}, *first};
  return swapped ? std::pair{*second, *first} : std::pair{*first, *second};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_data_url(std::string_view url) {
  if (!starts_with_ci(url, "data:")) return std::nullopt;
  std::size_t comma = url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view header = url.substr(5, comma - 5);
  std::string_view body = url.substr(comma + 1);
  bool base64 = header.size() >= 7 && starts_with_ci(header.substr(header.size() - 7), ";base64");
  std::vector<std::uint8_t> bytes = decode_percent(body);
  if (!base64) return bytes;
  return decode_base64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::shared_ptr<const paint::Image> find_image(std::string_view src, const Resources* resources) {
  src = trim(src);
  if (starts_with_ci(src, "data:")) {
    auto bytes = decode_data_url(src);
    if (!bytes) return nullptr;
    auto image = paint::load_image(*bytes);
    return image ? *image : nullptr;
  }
  if (!resources) return nullptr;
  auto it = resources->find(std::string(src));
  return it == resources->end() ? nullptr : it->second;
}

paint::Rect place_image(const paint::Rect& content, float natural_width, float natural_height,
                        style::ObjectFit fit, std::string_view object_position) {
  if (fit == style::ObjectFit::fill || natural_width <= 0 || natural_height <= 0) return content;
  float width = natural_width, height = natural_height;
  float contain = std::min(content.width / natural_width, content.height / natural_height);
  float cover = std::max(content.width / natural_width, content.height / natural_height);
  switch (fit) {
    case style::ObjectFit::contain:
      width *= contain, height *= contain;
      break;
    case style::ObjectFit::cover:
      width *= cover, height *= cover;
      break;
    case style::ObjectFit::scale_down:
      if (contain < 1) width *= contain, height *= contain;
      break;
    default:  // none: the natural size
      break;
  }
  auto [x, y] = parse_position(object_position.empty() ? "50% 50%" : object_position);
  return {content.x + (content.width - width) * x.fraction + x.px,
          content.y + (content.height - height) * y.fraction + y.px, width, height};
}

}  // namespace htmldraw::page
