// Readers for the background longhands (CSS Backgrounds 3 §2 and §3): each is a comma list of one
// layer's part, and one part that doesn't read makes the whole declaration invalid.
#include "htmldraw/css/background_values.h"

namespace htmldraw::css {
namespace {

// Turns the parsed component values of a background declaration into typed layers. The
// single-layer readers take the words of one comma part and give nothing when those don't fit; the
// list readers split the value, run the matching layer reader on each part in order and wrap the
// result in the longhand's own type. Blend modes take a separate path, through the keyword list
// template in the header. No state is kept between calls, so a layer reader can also be used by
// itself.
bool is_keyword_token(const ComponentValue* v, std::string_view name) {
  return v->kind == ComponentValue::Kind::token && v->token.is_ident(name);
}

// Gives nothing both for a token that isn't an identifier and for a name E doesn't have, so
// callers need a single test.
template <class E>
std::optional<E> keyword_of(const ComponentValue* v) {
  if (!v->is_token(TokenType::ident)) return std::nullopt;
  return keyword::keyword_named<E>(v->token.value);
}

// Layers come out in written order, and the first part `read` refuses drops those already read.
// `read` takes one argument, the part's words; a reader that needs more has to be wrapped.
template <class List, class Read>
std::optional<List> read_list(std::span<const ComponentValue> value, Read read) {
  if (words(value).empty()) return std::nullopt;
  List out;
  for (auto part : comma_parts(value)) {
    auto item = read(words(part));
    if (!item) return std::nullopt;
    out.push_back(std::move(*item));
  }
  return out;
}

}  // namespace

// An empty optional means invalid, while an empty Image is a valid layer that draws nothing.
// Callers must keep the two apart, or a `none` layer would spoil its whole list.
std::optional<Image> parse_image(std::span<const ComponentValue* const> w) {
  if (w.size() != 1) return std::nullopt;
  const ComponentValue& v = *w[0];
  if (v.is_token(TokenType::url)) return Image{std::nullopt, v.token.value};
  if (is_keyword_token(&v, "none")) return Image{};
  if (v.kind != ComponentValue::Kind::function) return std::nullopt;
  // An unquoted url(a.png) arrives as a url token and is taken above; the quoted url("a.png")
  // arrives as a function holding a string.
  if (v.is_function("url")) {
    auto args = words(v.children);
    if (args.size() != 1 || !args[0]->is_token(TokenType::string)) return std::nullopt;
    return Image{std::nullopt, args[0]->token.value};
  }
  // The arguments aren't looked at. The layer still counts, so later layers keep their place
  // against the other longhands' lists.
  if (v.is_function("image-set") || v.is_function("-webkit-image-set")) return Image{};
  auto gradient = parse_gradient(v);
  if (!gradient) return std::nullopt;
  return Image{std::move(*gradient), {}};
}

std::optional<BackgroundSize> parse_background_size(std::span<const ComponentValue* const> w) {
  using K = BackgroundSize::Kind;
  if (w.size() == 1 && is_keyword_token(w[0], "cover")) return BackgroundSize{K::cover, {}, {}};
  if (w.size() == 1 && is_keyword_token(w[0], "contain")) return BackgroundSize{K::contain, {}, {}};
  if (w.empty() || w.size() > 2) return std::nullopt;
  BackgroundSize size;
  // Word 0 goes to the width and word 1 to the height. For "50%" the height is never set and so
  // stays auto; "auto 20px" skips the width and sets the height.
  std::optional<Numeric>* sides[] = {&size.width, &size.height};
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (is_keyword_token(w[i], "auto")) continue;
    auto n = parse_numeric(*w[i], Accept::length_percent, true);
    if (!n) return std::nullopt;
    *sides[i] = std::move(*n);
  }
  return size;
}

std::optional<BackgroundRepeat> parse_background_repeat(std::span<const ComponentValue* const> w) {
  using R = BackgroundRepeat::Kind;
  if (w.size() == 1 && is_keyword_token(w[0], "repeat-x")) return BackgroundRepeat{R::repeat, R::no_repeat};
  if (w.size() == 1 && is_keyword_token(w[0], "repeat-y")) return BackgroundRepeat{R::no_repeat, R::repeat};
  if (w.empty() || w.size() > 2) return std::nullopt;
  auto x = keyword_of<R>(w[0]);
  // One word serves both axes: "no-repeat" gives no_repeat twice. With two words, "repeat
  // no-repeat" gives the same value as "repeat-x" alone.
  auto y = w.size() == 2 ? keyword_of<R>(w[1]) : x;
  if (!x || !y) return std::nullopt;
  return BackgroundRepeat{*x, *y};
}

std::optional<keyword::BackgroundBox> parse_background_box(std::span<const ComponentValue* const> w,
                                                           bool origin) {
  if (w.size() != 1) return std::nullopt;
  auto box = keyword_of<keyword::BackgroundBox>(w[0]);
  // `text` is a box for clipping but not for the origin. When the word wasn't a box at all, the
  // comparison is false and the empty result is returned below.
  if (origin && box == keyword::BackgroundBox::text) return std::nullopt;
  return box;
}

std::optional<BackgroundImages> parse_background_images(std::span<const ComponentValue> value) {
  auto w = words(value);
  // Tested before the list is read, which would give one empty Image instead of no layers. In
  // "none, url(a.png)" the `none` does stay as a layer, so that value has two.
  if (w.size() == 1 && is_keyword_token(w[0], "none")) return BackgroundImages{};
  auto layers = read_list<std::vector<Image>>(value, parse_image);
  if (!layers) return std::nullopt;
  return BackgroundImages{std::move(*layers)};
}

std::optional<PositionList> parse_position_list(std::span<const ComponentValue> value) {
  auto positions = read_list<std::vector<Position>>(value, parse_position);
  if (!positions) return std::nullopt;
  return PositionList{std::move(*positions)};
}

std::optional<BackgroundSizeList> parse_background_size_list(std::span<const ComponentValue> value) {
  auto sizes = read_list<std::vector<BackgroundSize>>(value, parse_background_size);
  if (!sizes) return std::nullopt;
  return BackgroundSizeList{std::move(*sizes)};
}

std::optional<BackgroundRepeatList> parse_background_repeat_list(std::span<const ComponentValue> value) {
  auto repeats = read_list<std::vector<BackgroundRepeat>>(value, parse_background_repeat);
  if (!repeats) return std::nullopt;
  return BackgroundRepeatList{std::move(*repeats)};
}

std::optional<BackgroundBoxList> parse_background_box_list(std::span<const ComponentValue> value,
                                                           bool origin) {
  // The lambda carries `origin` along, as read_list passes the words alone.
  auto boxes = read_list<std::vector<keyword::BackgroundBox>>(
      value, [origin](auto w) { return parse_background_box(w, origin); });
  if (!boxes) return std::nullopt;
  return BackgroundBoxList{std::move(*boxes)};
}

// The filter accepts every mode, so a part is refused just when it isn't a single identifier
// naming a BlendMode.
std::optional<BlendModeList> parse_blend_mode_list(std::span<const ComponentValue> value) {
  auto modes = parse_keyword_list<keyword::BlendMode>(value, [](auto) { return true; });
  if (!modes) return std::nullopt;
  return BlendModeList{std::move(*modes)};
}

}  // namespace htmldraw::css
