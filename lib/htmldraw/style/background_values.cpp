// The background longhands' comma lists to one record per layer: each list repeats as needed to
// match the number of images (CSS Backgrounds 3 §2.2).
#include "htmldraw/style/effect_values.h"
#include "htmldraw/style/value_reading.h"

namespace htmldraw::style {
namespace {

using css::ComponentValue;
using internal::is_ident;
using internal::words;

ImageValue read_image(std::span<const ComponentValue> part, const ValueContext& context) {
  auto w = words(part);
  if (w.size() != 1) return {};
  const ComponentValue& v = *w[0];
  if (v.is_token(css::TokenType::url)) return {std::nullopt, v.token.value};
  if (v.is_function("url")) {
    for (const ComponentValue& arg : v.children) {
      if (arg.is_token(css::TokenType::string)) return {std::nullopt, arg.token.value};
    }
    return {};
  }
  return {parse_gradient(v, context), {}};
}

std::optional<BackgroundSize> read_size(std::span<const ComponentValue> part, const ValueContext& context) {
  auto w = words(part);
  if (w.size() == 1 && is_ident(w[0], "cover")) return BackgroundSize{BackgroundSize::Kind::cover};
  if (w.size() == 1 && is_ident(w[0], "contain")) return BackgroundSize{BackgroundSize::Kind::contain};
  if (w.empty() || w.size() > 2) return std::nullopt;
  BackgroundSize size;
  Length* sides[] = {&size.width, &size.height};
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (is_ident(w[i], "auto")) continue;
    auto l = internal::read_length(*w[i], context, true, true);
    if (!l) return std::nullopt;
    *sides[i] = *l;
  }
  return size;
}

std::optional<std::pair<BackgroundRepeat, BackgroundRepeat>> read_repeat(
    std::span<const ComponentValue> part) {
  auto w = words(part);
  using R = BackgroundRepeat;
  if (w.size() == 1 && is_ident(w[0], "repeat-x")) return std::pair{R::repeat, R::no_repeat};
  if (w.size() == 1 && is_ident(w[0], "repeat-y")) return std::pair{R::no_repeat, R::repeat};
  if (w.empty() || w.size() > 2) return std::nullopt;
  R values[2] = {R::repeat, R::repeat};  // set below; GCC can't see that it is
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (is_ident(w[i], "repeat"))
      values[i] = R::repeat;
    else if (is_ident(w[i], "space"))
      values[i] = R::space;
    else if (is_ident(w[i], "round"))
      values[i] = R::round;
    else if (is_ident(w[i], "no-repeat"))
      values[i] = R::no_repeat;
    else
      return std::nullopt;
  }
  return std::pair{values[0], w.size() == 2 ? values[1] : values[0]};
}

std::optional<BackgroundBox> read_box(std::span<const ComponentValue> part) {
  auto w = words(part);
  if (w.size() != 1) return std::nullopt;
  if (is_ident(w[0], "border-box")) return BackgroundBox::border_box;
  if (is_ident(w[0], "padding-box")) return BackgroundBox::padding_box;
  if (is_ident(w[0], "content-box")) return BackgroundBox::content_box;
  if (is_ident(w[0], "text")) return BackgroundBox::border_box;  // text clipping is not drawn
  return std::nullopt;
}

// The list's entries read one by one; an invalid list as a whole gives the initial value.
template <class T, class Read>
std::vector<T> read_list(std::string_view text, Read read) {
  auto values = internal::parse_values(text);
  std::vector<T> out;
  if (words(values).empty()) return out;
  for (auto part : internal::split_commas(values)) {
    auto item = read(part);
    if (!item) return {};
    out.push_back(*item);
  }
  return out;
}

template <class T>
const T* cycled(const std::vector<T>& list, std::size_t i) {
  return list.empty() ? nullptr : &list[i % list.size()];
}

}  // namespace

BackgroundBox background_color_clip(const ComputedStyle& style) {
  auto clips = read_list<BackgroundBox>(style.background_clip, read_box);
  std::size_t layers = style.background_image.empty()
                           ? 1
                           : internal::split_commas(internal::parse_values(style.background_image)).size();
  const BackgroundBox* clip = cycled(clips, layers - 1);
  return clip ? *clip : BackgroundBox::border_box;
}

std::vector<BackgroundLayer> background_layers(const ComputedStyle& style, const ValueContext& context) {
  std::vector<BackgroundLayer> layers;
  if (style.background_image.empty()) return layers;
  auto images = internal::parse_values(style.background_image);
  auto sizes =
      read_list<BackgroundSize>(style.background_size, [&](auto p) { return read_size(p, context); });
  auto positions = read_list<internal::PositionValue>(
      style.background_position, [&](auto p) { return internal::read_position(words(p), context); });
  auto repeats =
      read_list<std::pair<BackgroundRepeat, BackgroundRepeat>>(style.background_repeat, read_repeat);
  auto clips = read_list<BackgroundBox>(style.background_clip, read_box);
  auto origins = read_list<BackgroundBox>(style.background_origin, read_box);
  auto parts = internal::split_commas(images);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    BackgroundLayer layer;
    layer.image = read_image(parts[i], context);
    if (auto* s = cycled(sizes, i)) layer.size = *s;
    if (auto* p = cycled(positions, i)) layer.position_x = p->x, layer.position_y = p->y;
    if (auto* r = cycled(repeats, i)) layer.repeat_x = r->first, layer.repeat_y = r->second;
    if (auto* c = cycled(clips, i)) layer.clip = *c;
    if (auto* o = cycled(origins, i)) layer.origin = *o;
    layers.push_back(std::move(layer));
  }
  return layers;
}

}  // namespace htmldraw::style
