// The background longhands as typed values, one entry per layer as written: images (none, url() or a
// gradient), positions, sizes, repeats and the clip and origin boxes. Lengths are kept as written.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "htmldraw/css/gradient_values.h"
#include "htmldraw/css/keywords.h"
#include "htmldraw/css/parser.h"
#include "htmldraw/css/position.h"

namespace htmldraw::css {

// A layer's image: none, a gradient, or a resource by name (url()). An image-set() is taken and draws
// nothing, as none.
struct Image {
  std::optional<Gradient> gradient;
  std::string url;
  bool is_none() const { return !gradient && url.empty(); }
  bool operator==(const Image&) const = default;
};

// Empty for none.
struct BackgroundImages {
  std::vector<Image> layers;
  bool operator==(const BackgroundImages&) const = default;
};

struct PositionList {
  std::vector<Position> positions;
  bool operator==(const PositionList&) const = default;
};

struct BackgroundSize {
  enum class Kind : std::uint8_t { lengths, cover, contain };
  Kind kind = Kind::lengths;
  std::optional<Numeric> width, height;  // nothing for auto
  bool operator==(const BackgroundSize&) const = default;
};

struct BackgroundSizeList {
  std::vector<BackgroundSize> sizes;
  bool operator==(const BackgroundSizeList&) const = default;
};

struct BackgroundRepeat {
  using Kind = keyword::BackgroundRepeat;
  Kind x = Kind::repeat, y = Kind::repeat;
  bool operator==(const BackgroundRepeat&) const = default;
};

struct BackgroundRepeatList {
  std::vector<BackgroundRepeat> repeats;
  bool operator==(const BackgroundRepeatList&) const = default;
};

// background-clip or background-origin.
struct BackgroundBoxList {
  std::vector<keyword::BackgroundBox> boxes;
  bool operator==(const BackgroundBoxList&) const = default;
};

// background-blend-mode: each layer's mode.
struct BlendModeList {
  std::vector<keyword::BlendMode> modes;
  bool operator==(const BlendModeList&) const = default;
};

// One layer's parts, as the longhands and the background shorthand read them; nothing when invalid.
std::optional<Image> parse_image(std::span<const ComponentValue* const> words);
std::optional<BackgroundSize> parse_background_size(std::span<const ComponentValue* const> words);
std::optional<BackgroundRepeat> parse_background_repeat(std::span<const ComponentValue* const> words);
std::optional<keyword::BackgroundBox> parse_background_box(std::span<const ComponentValue* const> words,
                                                           bool origin);

// The longhands: a comma-separated list of one layer's part each; nothing when any entry is invalid.
std::optional<BackgroundImages> parse_background_images(std::span<const ComponentValue> value);
std::optional<PositionList> parse_position_list(std::span<const ComponentValue> value);
std::optional<BackgroundSizeList> parse_background_size_list(std::span<const ComponentValue> value);
std::optional<BackgroundRepeatList> parse_background_repeat_list(std::span<const ComponentValue> value);
std::optional<BackgroundBoxList> parse_background_box_list(std::span<const ComponentValue> value,
                                                           bool origin);
std::optional<BlendModeList> parse_blend_mode_list(std::span<const ComponentValue> value);

// A comma list of one keyword of E per layer, each one `allowed` takes; nothing when any entry isn't.
template <class E, class Allowed>
std::optional<std::vector<E>> parse_keyword_list(std::span<const ComponentValue> value, Allowed allowed) {
  if (words(value).empty()) return std::nullopt;
  std::vector<E> out;
  for (auto part : comma_parts(value)) {
    auto w = words(part);
    std::optional<E> k;
    if (w.size() == 1 && w[0]->is_token(TokenType::ident)) k = keyword::keyword_named<E>(w[0]->token.value);
    if (!k || !allowed(*k)) return std::nullopt;
    out.push_back(*k);
  }
  return out;
}

}  // namespace htmldraw::css
