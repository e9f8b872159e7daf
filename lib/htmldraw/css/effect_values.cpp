// Readers for transform, filter, the shadow lists and transform-origin: a space-separated list of functions,
// where one function that doesn't read makes the whole value invalid.
#include "htmldraw/css/effect_values.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace htmldraw::css {
namespace {

// The comma-separated arguments of a function, each one value.
std::optional<std::vector<const ComponentValue*>> effect_arguments(const ComponentValue& function) {
  // Reads transform, translate, rotate, scale, filter, the shadow lists and transform-origin into
  // typed values. Transform and filter lists go through read_function_list, which hands each word
  // to a reader for one function; those readers mostly split their arguments with
  // effect_arguments. The single properties translate, rotate and scale build a list of one
  // TransformFunction, so they yield the same type as transform. read_shadow serves both the
  // shadow lists and drop-shadow(). A failure at any depth comes back as nullopt, while an empty
  // list is the valid reading of none.
  std::vector<const ComponentValue*> out;
  std::span<const ComponentValue> all = function.children;
  std::size_t start = 0;
  // The loop runs one step past the end so that the last argument, which has no comma after it, is
  // closed as well.
  for (std::size_t i = 0; i <= all.size(); ++i) {
    if (i < all.size() && !all[i].is_token(TokenType::comma)) continue;
    auto w = words(all.subspan(start, i - start));
    start = i + 1;
    if (w.size() != 1) {
      // Only a function with no children at all gives an empty list. An empty argument beside a
      // comma, or one of two words, makes the function invalid.
      if (w.empty() && out.empty() && all.empty()) break;
      return std::nullopt;
    }
    // The pointers lead into function.children, so the result must not outlive the function.
    out.push_back(w[0]);
  }
  return out;
}

// A number, or a percentage as a number (50% = 0.5).
std::optional<float> read_factor(const ComponentValue& value, bool non_negative) {
  auto n = parse_numeric(value, Accept::number_or_percent, non_negative);
  if (!n) return std::nullopt;
  // A percentage is taken of 1, which turns 50% into 0.5.
  double v = n->category == Category::percent ? evaluate(*n, 1) : evaluate_number(*n);
  if (!std::isfinite(v)) return std::nullopt;
  return static_cast<float>(v);
}

// The lower-cased name picks a branch, and each branch checks its argument count before it reads
// by index. An unknown name reaches the end and gives nullopt.
std::optional<TransformFunction> read_transform_function(const ComponentValue& f) {
  if (f.kind != ComponentValue::Kind::function) return std::nullopt;
  auto args = effect_arguments(f);
  // None of these functions can do without arguments, so an empty list fails here and the branches
  // can read a[0] and a.back() directly.
  if (!args || args->empty()) return std::nullopt;
  std::string name = to_lower_ascii(f.token.value);
  const auto& a = *args;
  using K = TransformFunction::Kind;
  TransformFunction t;
  // The index isn't checked in these two helpers; the count test in each branch has to come first.
  auto length = [&](std::size_t i) { return parse_numeric(*a[i], Accept::length_percent); };
  auto number = [&](std::size_t i) { return read_factor(*a[i], false); };
  if (name == "translate" || name == "translatex" || name == "translatey" || name == "translate3d" ||
      name == "translatez") {
    std::size_t most = name == "translate" ? 2 : name == "translate3d" ? 3 : 1;
    // translate3d needs exactly three arguments, while translate may leave out the second, and y
    // then keeps its initial value.
    if (a.size() > most || (name == "translate3d" && a.size() != 3)) return std::nullopt;
    t.kind = K::translate;
    if (name == "translatez") {
      // Depth takes a length only, since a box has no size along z for a percentage to refer to.
      auto z = parse_numeric(*a[0], Accept::length);
      if (!z) return std::nullopt;
      t.z = std::move(*z);
      return t;
    }
    auto first = length(0);
    if (!first) return std::nullopt;
    // The only argument of translatey belongs to y; for the other names left here the first
    // argument is x.
    if (name == "translatey") {
      t.y = std::move(*first);
    } else {
      t.x = std::move(*first);
      if (a.size() >= 2) {
        auto second = length(1);
        if (!second) return std::nullopt;
        t.y = std::move(*second);
      }
    }
    if (a.size() == 3) {
      auto z = parse_numeric(*a[2], Accept::length);
      if (!z) return std::nullopt;
      t.z = std::move(*z);
    }
    return t;
  }
  if (name == "scale" || name == "scalex" || name == "scaley" || name == "scale3d" || name == "scalez") {
    std::size_t most = name == "scale" ? 2 : name == "scale3d" ? 3 : 1;
    if (a.size() > most || (name == "scale3d" && a.size() != 3)) return std::nullopt;
    t.kind = K::scale;
    std::array<float, 3> factors{};
    for (std::size_t i = 0; i < a.size(); ++i) {
      auto factor = number(i);
      if (!factor) return std::nullopt;
      factors[i] = *factor;
    }
    if (name == "scale" || name == "scale3d") {
      t.values[0] = factors[0];
      // A lone factor covers both axes, so scale(2) stores 2 and 2, and scale(2, 3) stores 2 and
      // 3.
      t.values[1] = a.size() >= 2 ? factors[1] : factors[0];
      if (name == "scale3d") t.values[2] = factors[2];
    } else {
      // Only the named axis is written; the other slots keep what t was built with.
      t.values[name == "scalex" ? 0 : name == "scaley" ? 1 : 2] = factors[0];
    }
    return t;
  }
  if (name == "rotatex" || name == "rotatey" || name == "rotate3d") {
    if (a.size() != (name == "rotate3d" ? 4u : 1u)) return std::nullopt;
    // The angle is the last argument in all three forms.
    auto deg = parse_angle_degrees(*a.back());
    if (!deg) return std::nullopt;
    t.kind = K::rotate3d;
    // The first three slots hold the axis and the fourth the degrees: rotatex(90deg) gives 1, 0,
    // 0, 90. For rotate3d the zeros are placeholders that the loop below overwrites.
    t.values = {name == "rotatex" ? 1.0f : 0.0f, name == "rotatey" ? 1.0f : 0.0f, 0, *deg};
    // Stopping one short leaves out the angle, so rotatex and rotatey skip the loop. Axis parts
    // must be plain number tokens; a calc() is refused.
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
      if (!a[i]->is_token(TokenType::number)) return std::nullopt;
      t.values[i] = static_cast<float>(a[i]->token.number);
    }
    return t;
  }
  if (name == "perspective") {
    if (a.size() != 1) return std::nullopt;
    t.kind = K::perspective;
    // With none, z and values[0] stay as built; a length fills z and puts 0 into values[0].
    if (a[0]->kind == ComponentValue::Kind::token && a[0]->token.is_ident("none")) return t;
    auto d = parse_numeric(*a[0], Accept::length, true);
    if (!d) return std::nullopt;
    t.z = std::move(*d);
    t.values[0] = 0;
    return t;
  }
  if (name == "rotate" || name == "rotatez") {
    if (a.size() != 1) return std::nullopt;
    auto deg = parse_angle_degrees(*a[0]);
    if (!deg) return std::nullopt;
    t.kind = K::rotate;
    t.values[0] = *deg;
    return t;
  }
  if (name == "skew" || name == "skewx" || name == "skewy") {
    if (a.size() > (name == "skew" ? 2u : 1u)) return std::nullopt;
    auto first = parse_angle_degrees(*a[0]);
    if (!first) return std::nullopt;
    // A missing second angle counts as 0, so skew(10deg) slants along x alone.
    auto second = a.size() == 2 ? parse_angle_degrees(*a[1]) : std::optional<float>(0.0f);
    if (!second) return std::nullopt;
    t.kind = K::skew;
    // Slot 0 is the x angle and slot 1 the y angle, so skewy(10deg) is stored as 0 and 10.
    t.values[0] = name == "skewy" ? 0 : *first;
    t.values[1] = name == "skewy" ? *first : *second;
    return t;
  }
  if (name == "matrix" || name == "matrix3d") {
    const std::size_t count = name == "matrix" ? 6 : 16;
    if (a.size() != count) return std::nullopt;
    t.kind = name == "matrix" ? K::matrix : K::matrix3d;
    for (std::size_t i = 0; i < count; ++i) {
      // Entries are kept in the order written, and each must be a plain number: units, percentages
      // and calc() fail.
      if (!a[i]->is_token(TokenType::number)) return std::nullopt;
      t.values[i] = static_cast<float>(a[i]->token.number);
    }
    return t;
  }
  return std::nullopt;
}

// A shadow: a colour and two to four lengths (offsets, blur, then spread), colour first or last; a box
// shadow also takes inset and a spread, the others (text-shadow, drop-shadow()) neither. The blur is not
// negative.
std::optional<Shadow> read_shadow(std::span<const ComponentValue* const> w, bool box) {
  Shadow shadow;
  bool color_seen = false, lengths_seen = false;
  std::size_t i = 0;
  // Each pass takes one part: inset, the colour or the whole run of lengths. A repeated part isn't
  // taken again and falls through to the lengths, where it fails, as the second colour does in
  // "red blue 1px 1px".
  while (i < w.size()) {
    if (box && !shadow.inset && w[i]->kind == ComponentValue::Kind::token && w[i]->token.is_ident("inset")) {
      shadow.inset = true;
      ++i;
      continue;
    }
    if (!color_seen) {
      if (auto c = parse_color(*w[i])) {
        shadow.color = *c;
        color_seen = true;
        ++i;
        continue;
      }
    }
    if (lengths_seen) return std::nullopt;
    Numeric* targets[] = {&shadow.offset_x, &shadow.offset_y, &shadow.blur, &shadow.spread};
    // Without a spread, a fourth length is left over, and the next pass refuses it because
    // lengths_seen is set.
    std::size_t most = box ? 4 : 3, count = 0;
    while (i < w.size() && count < most) {
      // Index 2 is the blur, the only length that must not be negative. A negative one ends the
      // run after the two offsets and is then refused on the next pass.
      auto n = parse_numeric(*w[i], Accept::length, count == 2);
      if (!n) break;
      *targets[count++] = std::move(*n);
      ++i;
    }
    // Both offsets are required. A word that is neither a colour nor a length also ends here, with
    // a count of 0.
    if (count < 2) return std::nullopt;
    lengths_seen = true;
  }
  // Catches an empty shadow and one with only a colour or inset.
  if (!lengths_seen) return std::nullopt;
  return shadow;
}

std::optional<FilterFunction> read_filter_function(const ComponentValue& f) {
  if (f.kind != ComponentValue::Kind::function) return std::nullopt;
  std::string name = to_lower_ascii(f.token.value);
  using K = FilterFunction::Kind;
  FilterFunction out;
  // This comes before effect_arguments because a shadow's parts are separated by spaces, not
  // commas.
  if (name == "drop-shadow") {
    auto shadow = read_shadow(words(f.children), false);
    if (!shadow) return std::nullopt;
    out.kind = K::drop_shadow;
    out.shadow = std::move(*shadow);
    return out;
  }
  auto args = effect_arguments(f);
  // The remaining filters take one argument or none.
  if (!args || args->size() > 1) return std::nullopt;
  bool given = !args->empty();
  if (name == "blur") {
    out.kind = K::blur;
    if (given) {
      auto n = parse_numeric(*(*args)[0], Accept::length, true);
      if (!n) return std::nullopt;
      // For blur() without an argument, radius keeps its initial value.
      out.radius = std::move(*n);
    }
    return out;
  }
  if (name == "hue-rotate") {
    out.kind = K::hue_rotate;
    if (given) {
      auto deg = parse_angle_degrees(*(*args)[0]);
      if (!deg) return std::nullopt;
      // The amount is in degrees here, unlike the plain factors of the filters below.
      out.amount = *deg;
    }
    return out;
  }
  struct Amount {
    std::string_view name;
    K kind;
    bool at_most_one;
  };
  static constexpr Amount kAmounts[] = {
      {"brightness", K::brightness, false}, {"contrast", K::contrast, false},
      {"grayscale", K::grayscale, true},    {"saturate", K::saturate, false},
      {"invert", K::invert, true},          {"sepia", K::sepia, true},
      {"opacity", K::opacity, true},
  };
  for (const Amount& a : kAmounts) {
    if (name != a.name) continue;
    out.kind = a.kind;
    // An omitted argument means 1: grayscale() is fully grey, while brightness() changes nothing.
    out.amount = 1;
    if (given) {
      auto v = read_factor(*(*args)[0], true);
      if (!v) return std::nullopt;
      // Filters that can't go past their full effect are capped rather than refused:
      // grayscale(150%) becomes 1, while brightness(150%) stays 1.5.
      out.amount = a.at_most_one ? std::min(*v, 1.0f) : *v;
    }
    return out;
  }
  return std::nullopt;
}

// The reader is called once per word and must return an optional T. A none standing alone gives an
// empty list; beside functions it goes to the reader, which refuses it for not being a function.
template <class T, class Read>
std::optional<std::vector<T>> read_function_list(std::span<const ComponentValue> value, Read read) {
  auto w = words(value);
  if (w.empty()) return std::nullopt;
  std::vector<T> out;
  if (w.size() == 1 && w[0]->kind == ComponentValue::Kind::token && w[0]->token.is_ident("none")) return out;
  for (const ComponentValue* v : w) {
    auto f = read(*v);
    // What was read so far is dropped, so a list is never partly applied.
    if (!f) return std::nullopt;
    out.push_back(std::move(*f));
  }
  return out;
}

}  // namespace

std::optional<TransformList> parse_transform_list(std::span<const ComponentValue> value) {
  auto functions = read_function_list<TransformFunction>(value, read_transform_function);
  if (!functions) return std::nullopt;
  return TransformList{std::move(*functions)};
}

namespace {

bool only_none(std::span<const ComponentValue* const> w) {
  return w.size() == 1 && w[0]->kind == ComponentValue::Kind::token && w[0]->token.is_ident("none");
}

}  // namespace

// translate: none | <length-percentage> [<length-percentage> <length>?]?
std::optional<TransformList> parse_translate(std::span<const ComponentValue> value) {
  auto w = words(value);
  if (w.empty() || w.size() > 3) return std::nullopt;
  if (only_none(w)) return TransformList{};
  // Unlike in parse_rotate and parse_scale, kind isn't set, so the result depends on the default
  // kind of TransformFunction.
  TransformFunction t;
  Numeric* targets[] = {&t.x, &t.y, &t.z};
  for (std::size_t i = 0; i < w.size(); ++i) {
    // Only the third value, the depth, refuses percentages.
    auto n = parse_numeric(*w[i], i == 2 ? Accept::length : Accept::length_percent);
    if (!n) return std::nullopt;
    *targets[i] = std::move(*n);
  }
  return TransformList{{std::move(t)}};
}

// rotate: none | <angle> | [x | y | z | <number>{3}] && <angle>
std::optional<TransformList> parse_rotate(std::span<const ComponentValue> value) {
  auto w = words(value);
  // The longest form is three axis numbers and an angle.
  if (w.empty() || w.size() > 4) return std::nullopt;
  if (only_none(w)) return TransformList{};
  // A bare 0 reads as an angle too, but here it can only be part of the axis.
  const bool angle_first = !w.front()->is_token(TokenType::number) && parse_angle_degrees(*w.front());
  // In "45deg x" the angle is the first word; in "0 1 0 45deg" the first word is a number, so the
  // last is read.
  auto deg = parse_angle_degrees(angle_first ? *w.front() : *w.back());
  if (!deg) return std::nullopt;
  const std::span<const ComponentValue* const> all(w);
  const auto axis_words = angle_first ? all.subspan(1) : all.first(all.size() - 1);
  // An angle alone leaves no axis words and turns about z.
  std::array<float, 3> axis{0, 0, 1};
  if (axis_words.size() == 1) {
    const ComponentValue& a = *axis_words[0];
    if (!a.is_token(TokenType::ident)) return std::nullopt;
    const std::string name = to_lower_ascii(a.token.value);
    if (name == "x")
      axis = {1, 0, 0};
    else if (name == "y")
      axis = {0, 1, 0};
    else if (name != "z")
      return std::nullopt;
  } else if (axis_words.size() == 3) {
    for (std::size_t i = 0; i < 3; ++i) {
      if (!axis_words[i]->is_token(TokenType::number)) return std::nullopt;
      axis[i] = static_cast<float>(axis_words[i]->token.number);
    }
  } else if (!axis_words.empty()) {
    // Two axis words, as in "1 0 45deg", are neither a name nor a full vector.
    return std::nullopt;
  }
  TransformFunction t;
  if (axis[0] == 0 && axis[1] == 0 && axis[2] != 0) {
    // About z either way is a plane rotation.
    t.kind = TransformFunction::Kind::rotate;
    // Turning about a reversed axis is turning the other way, so "0 0 -1 30deg" is stored as -30.
    // The length of the axis doesn't matter.
    t.values[0] = axis[2] > 0 ? *deg : -*deg;
  } else {
    t.kind = TransformFunction::Kind::rotate3d;
    // The axis is stored as written, not scaled to unit length. An axis of 0 0 0 also ends up
    // here, since the test above needs a nonzero z.
    t.values = {axis[0], axis[1], axis[2], *deg};
  }
  return TransformList{{std::move(t)}};
}

// scale: none | [<number> | <percentage>]{1,3}; one factor scales both x and y.
std::optional<TransformList> parse_scale(std::span<const ComponentValue> value) {
  auto w = words(value);
  if (w.empty() || w.size() > 3) return std::nullopt;
  if (only_none(w)) return TransformList{};
  TransformFunction t;
  t.kind = TransformFunction::Kind::scale;
  for (std::size_t i = 0; i < w.size(); ++i) {
    auto factor = read_factor(*w[i], false);
    if (!factor) return std::nullopt;
    t.values[i] = *factor;
  }
  // This applies only to a single factor: "2" gives 2 and 2, while in "2 1" y keeps its own 1. A
  // lone factor doesn't touch z.
  if (w.size() == 1) t.values[1] = t.values[0];
  return TransformList{{std::move(t)}};
}

std::optional<FilterList> parse_filter_list(std::span<const ComponentValue> value) {
  auto functions = read_function_list<FilterFunction>(value, read_filter_function);
  if (!functions) return std::nullopt;
  return FilterList{std::move(*functions)};
}

std::optional<ShadowList> parse_shadow_list(std::span<const ComponentValue> value, bool box) {
  auto all = words(value);
  if (all.empty()) return std::nullopt;
  ShadowList out;
  if (all.size() == 1 && all[0]->kind == ComponentValue::Kind::token && all[0]->token.is_ident("none"))
    return out;
  // Commas inside a colour such as rgb(0, 0, 0) belong to that function's children and don't split
  // the list. A none among other shadows fails in read_shadow.
  for (auto part : comma_parts(value)) {
    auto shadow = read_shadow(words(part), box);
    if (!shadow) return std::nullopt;
    out.shadows.push_back(std::move(*shadow));
  }
  return out;
}

std::optional<TransformOrigin> parse_transform_origin(std::span<const ComponentValue> value) {
  auto w = words(value);
  if (w.empty() || w.size() > 3) return std::nullopt;
  TransformOrigin origin;
  if (w.size() == 3) {
    auto z = parse_numeric(*w[2], Accept::length);
    if (!z) return std::nullopt;
    origin.z = std::move(*z);
    // The depth must be taken off before parse_position, which is to see only the x and y words:
    // "10px 20px 5px" gives z 5px and a position from the first two.
    w.pop_back();
  }
  auto position = parse_position(w);
  if (!position) return std::nullopt;
  origin.position = std::move(*position);
  return origin;
}

}  // namespace htmldraw::css
