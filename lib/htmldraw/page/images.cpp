// Finding and placing pictures. data: URLs are decoded and loaded per page; named resources arrive
// decoded already.
#include "htmldraw/page/images.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "htmldraw/css/tokenizer.h"

namespace htmldraw::page {
namespace {

// Takes both the standard and the URL-safe alphabet, even mixed in one text; -1 marks any other
// character.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// Collects 6 bits per digit and writes three bytes for every four digits: "TWFu" gives 77, 97,
// 110. A character outside the alphabet fails the whole text, with no partial result.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    // Padding is skipped like white space, so the digits left over at the end, not the "=" signs,
    // decide the final length.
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
  // A single leftover digit holds 6 bits, too few for a byte. Two hold 12 bits and give one byte
  // after dropping 4; three hold 18 and give two after dropping 2. So "TQ==" ends with a count of
  // 2 and gives 77.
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

// Never fails: a "%" without two hex digits after it stays as it is, so "100%" comes out unchanged
// while "a%20b" becomes "a b".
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

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_data_url(std::string_view url) {
  if (!starts_with_ci(url, "data:")) return std::nullopt;
  std::size_t comma = url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  // 5 is the length of "data:". The prefix holds no comma, so the subtraction can't go below zero.
  std::string_view header = url.substr(5, comma - 5);
  std::string_view body = url.substr(comma + 1);
  // The marker counts only at the very end of the header, as in "image/png;base64". The size test
  // comes first so that the subtraction can't wrap around.
  bool base64 = header.size() >= 7 && starts_with_ci(header.substr(header.size() - 7), ";base64");
  // Percent escapes are undone before base64, because a URL may escape base64's own characters,
  // such as "%2B" for "+".
  std::vector<std::uint8_t> bytes = decode_percent(body);
  if (!base64) return bytes;
  return decode_base64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A data: URL that fails to decode or load gives null without a lookup in the resources. Other
// names must match a key exactly, case included, once trimmed.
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

paint::Rect place_picture(const paint::Image& image, const paint::Rect& content,
                          const style::ComputedStyle& s, const style::ValueContext& context) {
  float natural_width = image.width, natural_height = image.height;
  // Without a full natural size, the ratio gives the largest size that fits: a ratio of 2 in a 300
  // by 100 box makes 200 by 100.
  if ((natural_width <= 0 || natural_height <= 0) && image.aspect_ratio > 0) {
    natural_width = std::min(content.width, content.height * image.aspect_ratio);
    natural_height = natural_width / image.aspect_ratio;
  }
  return place_image(content, natural_width, natural_height, s.object_fit,
                     style::position_value(s.object_position, context));
}

paint::Rect place_image(const paint::Rect& content, float natural_width, float natural_height,
                        style::ObjectFit fit, const style::PositionValue& object_position) {
  // Returning here for unknown sizes also protects the divisions below.
  if (fit == style::ObjectFit::fill || natural_width <= 0 || natural_height <= 0) return content;
  float width = natural_width, height = natural_height;
  // For a 400 by 200 picture in a 200 by 200 box, contain is 0.5 (200 by 100) and cover is 1 (400
  // by 200).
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
      // Shrinks but never enlarges: a picture that already fits keeps its natural size.
      if (contain < 1) width *= contain, height *= contain;
      break;
    default:  // none: the natural size
      break;
  }
  // The room is negative when the picture is larger than the box: 400 wide in 200 leaves -200, and
  // a position of 50% moves it 100 to the left, which centres it.
  return {content.x + object_position.x.resolve(content.width - width),
          content.y + object_position.y.resolve(content.height - height), width, height};
}

}  // namespace htmldraw::page
