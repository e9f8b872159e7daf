// Colour values: hex, named colours, transparent, currentColor, the colour functions of CSS Color 4
// (rgb, hsl, hwb, lab, lch, oklab, oklch, color) with their relative forms, color-mix() and light-dark().
#include <algorithm>
#include <array>
#include <cmath>

#include "htmldraw/css/color_space.h"
#include "htmldraw/css/values.h"

namespace htmldraw::css {
namespace {

// One table row: a lower-case name and its colour as 0xRRGGBB. read_named() scans the whole table
// and ignores case, so the order of rows carries no meaning; transparent and currentcolor are
// handled before the scan.
struct NamedColor {
  std::string_view name;
  std::uint32_t rgb;
};

// The 148 named colours of CSS Color Level 4.
constexpr std::array<NamedColor, 148> kNamedColors = {{
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
}};

// Returns -1 for anything but a hex digit, which from_hex() uses as its validity test.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes channels in 0..255 but alpha already in 0..1, and stores everything in 0..1 with no
// channel marked missing.
SpaceColor srgb255(double r, double g, double b, double a) {
  return SpaceColor{ColorSpace::srgb, {r / 255, g / 255, b / 255}, a, 0};
}

// Accepts 3, 4, 6 or 8 digits, with no "#" among them. All characters are checked first, so the
// lambda below never sees a -1.
std::optional<SpaceColor> from_hex(std::string_view h) {
  for (char c : h) {
    if (hex_digit(c) < 0) return std::nullopt;
  }
  auto d = [&](std::size_t i) { return static_cast<double>(hex_digit(h[i])); };
  if (h.size() == 3 || h.size() == 4) {
    // Multiplying by 17 doubles the digit, as f becomes ff: 15 * 17 = 255. So "f80" is 255, 136,
    // 0, and a fourth digit 8 is an alpha of 136 / 255, about 0.53.
    return srgb255(d(0) * 17, d(1) * 17, d(2) * 17, h.size() == 4 ? d(3) * 17 / 255 : 1);
  }
  if (h.size() == 6 || h.size() == 8) {
    return srgb255(d(0) * 16 + d(1), d(2) * 16 + d(3), d(4) * 16 + d(5),
                   h.size() == 8 ? (d(6) * 16 + d(7)) / 255 : 1);
  }
  return std::nullopt;
}

// Reads colours, nested ones included. Without a context (at parse time) a colour that needs the
// element's currentColor or colour scheme still checks its grammar, with black standing in, and says so.
struct Reader {
  // Null while parsing, set by resolve_color() once the element's values are known.
  const ColorContext* context = nullptr;
  bool deferred = false;
  // How many functions are open around the current one; read() raises and lowers it.
  int depth = 0;
};

// Declared ahead because relative colours, color-mix() and light-dark() read their inner colours
// through it, and it calls them in turn.
std::optional<SpaceColor> read(const ComponentValue& value, Reader& r);

bool is_none(const ComponentValue* v) { return v->is_token(TokenType::ident) && v->token.is_ident("none"); }

// The arguments of a colour function: 3 channels and an optional alpha, in either the comma syntax or
// the space syntax with "/" before the alpha.
struct ColorArgs {
  // Pointers into the children given to split_args(), which must stay alive as long as these are
  // used. The fourth is null when count is 3.
  std::array<const ComponentValue*, 4> v{};
  std::size_t count = 0;
  bool commas = false;
};

// Collects the values once, with a null entry for each comma, then checks the order by whichever
// syntax was met. Values themselves are not judged here, only their number and separators.
std::optional<ColorArgs> split_args(std::span<const ComponentValue> children) {
  ColorArgs args;
  std::vector<const ComponentValue*> items;
  bool slash = false, comma = false;
  std::size_t slash_at = 0;
  for (const ComponentValue& c : children) {
    if (c.is_whitespace()) continue;
    if (c.is_token(TokenType::comma)) {
      comma = true;
      items.push_back(nullptr);
      continue;
    }
    if (c.kind == ComponentValue::Kind::token && c.token.is_delim('/')) {
      if (slash) return std::nullopt;
      slash = true;
      // The number of values before the slash; it has to be 3 when checked below.
      slash_at = items.size();
      continue;
    }
    items.push_back(&c);
  }
  if (comma) {
    // The comma syntax writes alpha after a third comma, so a slash together with any comma is
    // invalid.
    if (slash) return std::nullopt;
    // a , b , c [, d]
    std::vector<const ComponentValue*> values;
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Values must sit at even places and commas at odd ones, which rules out "1,,2" and "1 2,3".
      bool expect_value = i % 2 == 0;
      if (expect_value != (items[i] != nullptr)) return std::nullopt;
      if (items[i] != nullptr) values.push_back(items[i]);
    }
    // An even count means a trailing comma: "1,2,3," gives six items.
    if (items.size() % 2 == 0) return std::nullopt;
    if (values.size() != 3 && values.size() != 4) return std::nullopt;
    for (std::size_t i = 0; i < values.size(); ++i) args.v[i] = values[i];
    args.count = values.size();
    args.commas = true;
    return args;
  }
  // With a slash, exactly three values come before it and one after; without one, exactly three in
  // all. "1 2 3 4" is therefore invalid, and so is "1 2 3 /".
  if (slash ? (slash_at != 3 || items.size() != 4) : items.size() != 3) return std::nullopt;
  for (std::size_t i = 0; i < items.size(); ++i) args.v[i] = items[i];
  args.count = items.size();
  return args;
}

// How a channel is written: a number or a percentage of `scale`, or a hue (number or angle).
struct ChannelSyntax {
  double scale = 1;  // what 100% stands for
  bool hue = false;
  bool percent_only_in_commas = false;  // hsl()'s saturation and lightness
};

// One colour function's grammar as data, so from_args() and relative() serve them all. A divide
// other than 1 also tells from_args() that it is dealing with rgb() or rgba().
struct FunctionSyntax {
  std::string_view name;
  ColorSpace space;
  std::array<ChannelSyntax, 3> channels;
  std::array<std::string_view, 3> channel_names;  // for the relative form
  bool commas;                                    // the legacy comma syntax is allowed
  double divide = 1;                              // rgb() channels are 0..255
};

// The scale is not used for a hue, because read_channel() takes no percentage there.
constexpr ChannelSyntax kHue{1, true, false};
// The space of the color() row is only a starting value; take_space() replaces it with the one
// named in the value. For lab() the scale of 125 makes 50% of the second channel 62.5.
const std::array<FunctionSyntax, 10> kFunctions = {{
    {"rgb", ColorSpace::srgb, {{{255}, {255}, {255}}}, {"r", "g", "b"}, true, 255},
    {"rgba", ColorSpace::srgb, {{{255}, {255}, {255}}}, {"r", "g", "b"}, true, 255},
    {"hsl", ColorSpace::hsl, {{kHue, {100, false, true}, {100, false, true}}}, {"h", "s", "l"}, true},
    {"hsla", ColorSpace::hsl, {{kHue, {100, false, true}, {100, false, true}}}, {"h", "s", "l"}, true},
    {"hwb", ColorSpace::hwb, {{kHue, {100}, {100}}}, {"h", "w", "b"}, false},
    {"lab", ColorSpace::lab, {{{100}, {125}, {125}}}, {"l", "a", "b"}, false},
    {"lch", ColorSpace::lch, {{{100}, {150}, kHue}}, {"l", "c", "h"}, false},
    {"oklab", ColorSpace::oklab, {{{1}, {0.4}, {0.4}}}, {"l", "a", "b"}, false},
    {"oklch", ColorSpace::oklch, {{{1}, {0.4}, kHue}}, {"l", "c", "h"}, false},
    {"color", ColorSpace::srgb, {{{1}, {1}, {1}}}, {"r", "g", "b"}, false},
}};

// Gives the channel in the function's own units, not yet clamped or divided: 50% in rgb() comes
// out as 127.5. A null result makes the whole colour invalid.
std::optional<double> read_channel(const ComponentValue* v, const ChannelSyntax& syntax, bool commas) {
  if (syntax.hue) {
    if (auto n = parse_numeric(*v, Accept::number)) return evaluate_number(*n);
    if (auto a = parse_numeric(*v, Accept::angle)) return evaluate_number(*a);
    return std::nullopt;
  }
  auto n = parse_numeric(*v, Accept::number_or_percent);
  if (!n) return std::nullopt;
  if (n->category == Category::percent) return evaluate(*n, syntax.scale);
  // hsl(120, 50, 50) stops here, while hsl(120 50 50) is accepted because its arguments came
  // without commas.
  if (commas && syntax.percent_only_in_commas) return std::nullopt;
  return evaluate_number(*n);
}

// Keeps channels where the space can hold them: rgb() 0..255 (legacy clamping), hsl/hwb percentages,
// lightness 0..100 or 0..1, chroma not below 0.
void clamp_channels(SpaceColor& c) {
  // Hues are left as they are. The sRGB case has nothing to do, since from_args() has already
  // clamped rgb(), and color(srgb ...) may go past 0..1 until to_value() clips it.
  switch (c.space) {
    case ColorSpace::srgb:
      break;
    case ColorSpace::hsl:
    case ColorSpace::hwb:
      c.c[1] = std::clamp(c.c[1], 0.0, 100.0);
      c.c[2] = std::clamp(c.c[2], 0.0, 100.0);
      break;
    case ColorSpace::lab:
    case ColorSpace::lch:
      c.c[0] = std::clamp(c.c[0], 0.0, 100.0);
      if (c.space == ColorSpace::lch) c.c[1] = std::max(c.c[1], 0.0);
      break;
    case ColorSpace::oklab:
    case ColorSpace::oklch:
      c.c[0] = std::clamp(c.c[0], 0.0, 1.0);
      if (c.space == ColorSpace::oklch) c.c[1] = std::max(c.c[1], 0.0);
      break;
    default:
      break;
  }
}

// Turns split arguments into a colour in the given space. The space is a separate parameter
// because color() names its own, which need not be the one in the table row.
std::optional<SpaceColor> from_args(const ColorArgs& args, const FunctionSyntax& f, ColorSpace space) {
  if (args.commas && !f.commas) return std::nullopt;
  SpaceColor c;
  c.space = space;
  // rgb() with commas: all three numbers or all three percentages.
  bool percent = args.v[0]->is_token(TokenType::percentage);
  for (int i = 0; i < 3; ++i) {
    if (is_none(args.v[i]) && !args.commas) {
      // Bits 0 to 2 of missing stand for the three channels and bit 3 for alpha. With commas
      // "none" is not skipped here and then fails as a number.
      c.missing |= static_cast<std::uint8_t>(1 << i);
      continue;
    }
    // The first argument decides: rgb(255, 50%, 0) is invalid, while rgb(255 50% 0) may mix the
    // two.
    if (args.commas && f.divide != 1 && args.v[i]->is_token(TokenType::percentage) != percent)
      return std::nullopt;
    auto v = read_channel(args.v[i], f.channels[i], args.commas);
    if (!v) return std::nullopt;
    // Clamped before dividing, so rgb(300 0 0) has a first channel of exactly 1.
    c.c[i] = f.divide != 1 ? std::clamp(*v, 0.0, 255.0) / f.divide : *v;
  }
  if (args.count == 4) {
    if (is_none(args.v[3]) && !args.commas) {
      c.missing |= 8;
      c.alpha = 0;
    } else {
      // A scale of 1 makes 50% an alpha of 0.5. Commas are passed as false because the
      // percent-only rule concerns channels, not alpha.
      auto a = read_channel(args.v[3], ChannelSyntax{1}, false);
      if (!a) return std::nullopt;
      c.alpha = std::clamp(*a, 0.0, 1.0);
    }
  }
  clamp_channels(c);
  return c;
}

// The origin's channels as the number tokens its names stand for in a relative colour.
ComponentValues with_channels(std::span<const ComponentValue> values, const FunctionSyntax& f,
                              const SpaceColor& origin) {
  ComponentValues out;
  for (const ComponentValue& v : values) {
    if (v.is_token(TokenType::ident)) {
      std::optional<double> n;
      for (int i = 0; i < 3; ++i) {
        // Multiplying by divide brings the stored 0..1 back to the units rgb() is written in: 0.5
        // becomes 127.5, and from_args() divides it again. For the other functions divide is 1.
        if (v.token.is_ident(f.channel_names[i])) n = origin.c[i] * f.divide;
      }
      if (v.token.is_ident("alpha")) n = origin.alpha;
      if (n) {
        ComponentValue number;
        number.token.type = TokenType::number;
        number.token.number = *n;
        out.push_back(std::move(number));
        continue;
      }
    }
    ComponentValue copy;
    copy.kind = v.kind;
    copy.token = v.token;
    // Going into nested functions lets a channel name work inside calc(), as in calc(r * 0.5).
    if (v.kind != ComponentValue::Kind::token) copy.children = with_channels(v.children, f, origin);
    out.push_back(std::move(copy));
  }
  return out;
}

// color()'s space name, taken off the front of `values`.
bool take_space(std::span<const ComponentValue>& values, ColorSpace& space) {
  // On failure values is left untouched; on success it starts just after the name, which may be
  // white space that split_args() skips.
  if (values.empty() || !values[0].is_token(TokenType::ident)) return false;
  auto named = color_space_from_name(to_lower_ascii(values[0].token.value), false);
  if (!named) return false;
  space = *named;
  values = values.subspan(1);
  return true;
}

// rgb(from <color> r g b / alpha) and its kin: the origin in the function's space, its channels named.
std::optional<SpaceColor> relative(std::span<const ComponentValue> rest, FunctionSyntax f, bool is_color_fn,
                                   Reader& r) {
  // Works on what follows "from": reads the origin, converts it to the target space, writes its
  // channels in place of their names, then parses the result like an ordinary colour. f is taken
  // by value since the channel names may change below.
  rest = trim(rest);
  if (rest.empty()) return std::nullopt;
  // The origin is a single component value, so it can itself be a function, even another relative
  // colour.
  auto origin = read(rest[0], r);
  if (!origin) return std::nullopt;
  rest = trim(rest.subspan(1));
  ColorSpace space = f.space;
  // For color() the space name comes after the origin, not first: color(from red display-p3 r g
  // b).
  if (is_color_fn && !take_space(rest, space)) return std::nullopt;
  if (space == ColorSpace::xyz_d50 || space == ColorSpace::xyz_d65) f.channel_names = {"x", "y", "z"};
  SpaceColor in_space = convert(*origin, space);
  for (int i = 0; i < 4; ++i) {
    // A channel missing from the origin counts as 0 when its name is used; i = 3 is the alpha.
    if ((in_space.missing & (1 << i)) != 0) (i < 3 ? in_space.c[i] : in_space.alpha) = 0;
  }
  // Must stay a named local: args points into it until from_args() is done.
  ComponentValues substituted = with_channels(rest, f, in_space);
  auto args = split_args(substituted);
  // The relative form has the space syntax only, even for rgb() and hsl().
  if (!args || args->commas) return std::nullopt;
  auto c = from_args(*args, f, space);
  if (!c) return std::nullopt;
  if (args->count == 3) c->alpha = in_space.alpha;  // no alpha written: the origin's
  return c;
}

// A colour function's arguments that begin "from <color>".
bool is_relative(std::span<const ComponentValue> trimmed) {
  // Looks at the first value alone, so the caller has to trim leading white space first.
  return !trimmed.empty() && trimmed[0].is_token(TokenType::ident) && trimmed[0].token.is_ident("from");
}

// Chooses between the relative and the plain form. In the plain form color() gives its space
// first, and it must be taken off before split_args() counts the values.
std::optional<SpaceColor> color_function(const ComponentValue& value, const FunctionSyntax& f, Reader& r) {
  std::span<const ComponentValue> children = trim(value.children);
  bool is_color_fn = f.name == "color";
  if (is_relative(children)) return relative(children.subspan(1), f, is_color_fn, r);
  ColorSpace space = f.space;
  if (is_color_fn && !take_space(children, space)) return std::nullopt;
  auto args = split_args(children);
  if (!args) return std::nullopt;
  return from_args(*args, f, space);
}

// A colour and its optional percentage, one argument of color-mix().
struct MixPart {
  SpaceColor color;
  std::optional<double> percent;
};

// Accepts the colour and the percentage in either order, "red 30%" or "30% red", and rejects two
// of the same kind.
std::optional<MixPart> mix_part(std::span<const ComponentValue> part, Reader& r) {
  std::vector<const ComponentValue*> w = words(part);
  if (w.empty() || w.size() > 2) return std::nullopt;
  MixPart m;
  std::optional<SpaceColor> color;
  for (const ComponentValue* v : w) {
    // Once a colour is found, later words are tried only as a percentage, so a second colour fails
    // there. A word that is no colour leaves color empty and falls through.
    if (!color && (color = read(*v, r))) continue;
    auto n = parse_numeric(*v, Accept::number_or_percent);
    if (m.percent || !n || n->category != Category::percent) return std::nullopt;
    m.percent = evaluate(*n, 100);
    if (*m.percent < 0 || *m.percent > 100) return std::nullopt;
  }
  if (!color) return std::nullopt;
  m.color = *color;
  return m;
}

// color-mix(in <space> [<hue method> hue]?, <color> <percentage>?, <color> <percentage>?)
std::optional<SpaceColor> color_mix(const ComponentValue& value, Reader& r) {
  auto parts = comma_parts(value.children);
  if (parts.size() != 3) return std::nullopt;
  std::vector<const ComponentValue*> method = words(parts[0]);
  auto interpolation = read_interpolation(method);
  // Every word of the first argument must have been used; anything after the space or the hue
  // method makes the mix invalid.
  if (!interpolation || interpolation->words != method.size()) return std::nullopt;
  const ColorSpace space = interpolation->space;
  const HueMethod hue = interpolation->hue;
  auto a = mix_part(parts[1], r);
  auto b = mix_part(parts[2], r);
  if (!a || !b) return std::nullopt;
  // CSS Color 5 section 3.1: normalize the percentages; a sum under 100% scales the alpha.
  double p1 = a->percent.value_or(b->percent ? 100 - *b->percent : 50);
  // A missing percentage is what the other leaves of 100, or 50 each when both are missing: "red
  // 30%, blue" gives 30 and 70.
  double p2 = b->percent.value_or(100 - p1);
  double sum = p1 + p2;
  // Both at 0% leave nothing to mix and would divide by zero in the next step.
  if (sum <= 0) return std::nullopt;
  // p2 / sum is the share of the second colour, so 30 and 70 give 0.7, and 80 and 80 give 0.5.
  SpaceColor mixed = interpolate(convert(a->color, space), convert(b->color, space), p2 / sum, hue);
  // With 20% and 20% the sum is 40: the colours mix evenly and the alpha is multiplied by 0.4. A
  // sum above 100 leaves the alpha alone.
  if (sum < 100) mixed.alpha *= sum / 100;
  return mixed;
}

// Both colours are read even though one is used, so an error in either makes the value invalid
// whichever scheme applies.
std::optional<SpaceColor> light_dark(const ComponentValue& value, Reader& r) {
  auto parts = comma_parts(value.children);
  if (parts.size() != 2) return std::nullopt;
  std::array<std::optional<SpaceColor>, 2> colors;
  for (int i = 0; i < 2; ++i) {
    auto w = words(parts[i]);
    if (w.size() != 1 || !(colors[i] = read(*w[0], r))) return std::nullopt;
  }
  if (r.context == nullptr) {
    r.deferred = true;
    return colors[0];
  }
  return colors[r.context->dark ? 1 : 0];
}

// Handles the two keywords that are not in the table, then looks the name up. An unknown name
// gives nothing.
std::optional<SpaceColor> read_named(const Token& t, Reader& r) {
  if (t.is_ident("transparent")) return SpaceColor{ColorSpace::srgb, {0, 0, 0}, 0, 0};
  if (t.is_ident("currentcolor")) {
    if (r.context == nullptr) {
      r.deferred = true;
      return SpaceColor{};
    }
    // Only r, g, b and a are used, so the context's current colour has to be a resolved one
    // already.
    const ColorValue& c = r.context->current;
    return srgb255(c.r, c.g, c.b, c.a);
  }
  for (const NamedColor& n : kNamedColors) {
    // Splits 0xRRGGBB by shifts: tomato, 0xff6347, gives 255, 99 and 71.
    if (equals_ignoring_case(n.name, t.value))
      return srgb255(n.rgb >> 16, (n.rgb >> 8) & 0xff, n.rgb & 0xff, 1);
  }
  return std::nullopt;
}

// The single entry for any colour, outer or nested. Tokens are settled at once; functions are sent
// on by lower-cased name, and a name that matches nothing leaves c empty.
std::optional<SpaceColor> read(const ComponentValue& value, Reader& r) {
  if (value.kind == ComponentValue::Kind::token) {
    if (value.token.type == TokenType::hash) return from_hex(value.token.value);
    if (value.token.type == TokenType::ident) return read_named(value.token, r);
    return std::nullopt;
  }
  // Limits recursion on deeply nested input: 17 functions inside one another are read, and an 18th
  // makes the colour invalid.
  if (value.kind != ComponentValue::Kind::function || r.depth > 16) return std::nullopt;
  ++r.depth;
  std::optional<SpaceColor> c;
  std::string name = to_lower_ascii(value.token.value);
  if (name == "color-mix") {
    c = color_mix(value, r);
  } else if (name == "light-dark") {
    c = light_dark(value, r);
  } else {
    for (const FunctionSyntax& f : kFunctions) {
      // The names in the table are distinct, so at most one row matches and c is set at most once.
      if (f.name == name) c = color_function(value, f, r);
    }
  }
  // Lowered again so that depth measures nesting, not the number of functions: the two sides of a
  // color-mix() each start from the same level.
  --r.depth;
  return c;
}

// The last step for every colour function: converts to sRGB and clips each channel by itself to
// 0..255, without rounding to whole numbers. A channel of 1.2 becomes 255, and a missing one 0.
ColorValue to_value(const SpaceColor& c) {
  SpaceColor srgb = convert(c, ColorSpace::srgb);
  auto channel = [&](int i) {
    double v = (srgb.missing & (1 << i)) != 0 ? 0 : srgb.c[i];
    return static_cast<float>(std::clamp(v * 255, 0.0, 255.0));
  };
  ColorValue out;
  out.r = channel(0);
  out.g = channel(1);
  out.b = channel(2);
  out.a = static_cast<float>(std::clamp(srgb.alpha, 0.0, 1.0));
  return out;
}

}  // namespace

// Reads "in <space>" and an optional "<method> hue" from the front of the words. The words member
// says how many were used, 2 or 4, so the caller can go on from there or, like color_mix(), refuse
// leftovers.
std::optional<Interpolation> read_interpolation(std::span<const ComponentValue* const> w) {
  auto is_ident = [](const ComponentValue* v) { return v->is_token(TokenType::ident); };
  if (w.size() < 2 || !is_ident(w[0]) || !w[0]->token.is_ident("in") || !is_ident(w[1])) return std::nullopt;
  auto space = color_space_from_name(to_lower_ascii(w[1]->token.value), true);
  if (!space) return std::nullopt;
  Interpolation m{.space = *space, .words = 2};
  // The method is recognised by the word "hue" in fourth place. Without it the third word is left
  // for the caller and not treated as an error.
  if (w.size() >= 4 && is_ident(w[3]) && w[3]->token.is_ident("hue")) {
    // A hue method makes sense only in a space with a hue channel, so "in srgb longer hue" is
    // invalid.
    if (hue_index(*space) < 0 || !is_ident(w[2])) return std::nullopt;
    auto hue = hue_method_from_name(to_lower_ascii(w[2]->token.value));
    if (!hue) return std::nullopt;
    m.hue = *hue;
    m.words = 4;
  }
  return m;
}

// Parses without a context. A result that depends on the element is marked in one of two ways,
// current_color or deferred, and resolve_color() has to be called before its channels mean
// anything.
std::optional<ColorValue> parse_color(const ComponentValue& value) {
  // currentcolor on its own needs just a flag; keeping the source is for colours that have it
  // somewhere inside.
  if (value.is_token(TokenType::ident) && value.token.is_ident("currentcolor")) {
    ColorValue c;
    c.current_color = true;
    return c;
  }
  Reader r;
  auto c = read(value, r);
  if (!c) return std::nullopt;
  ColorValue out = to_value(*c);
  // The value is copied into shared storage, so the result does not depend on how long the parsed
  // tree lives.
  if (r.deferred) out.deferred = std::make_shared<const ComponentValue>(value);
  return out;
}

// Judges the written form only and does not check that the value is a valid colour: any plain
// token, a hex colour or a name, gives true.
bool is_legacy_color(const ComponentValue& value) {
  if (value.kind == ComponentValue::Kind::token) return true;
  if (value.kind != ComponentValue::Kind::function) return false;
  std::string name = to_lower_ascii(value.token.value);
  if (name == "light-dark") {
    auto parts = comma_parts(value.children);
    // light-dark() is legacy only if both its colours are, which the recursion decides; a part
    // that is not exactly one value gives false.
    return std::ranges::all_of(parts, [](std::span<const ComponentValue> part) {
      auto w = words(part);
      return w.size() == 1 && is_legacy_color(*w[0]);
    });
  }
  // The relative form is not legacy even under an old name: rgb(from red r g b) gives false.
  // color-mix() and color() are not in the list and give false too.
  return !is_relative(trim(value.children)) &&
         (name == "rgb" || name == "rgba" || name == "hsl" || name == "hsla" || name == "hwb");
}

// Turns a parsed colour into one for a given element. The result depends on the context, so a
// deferred value must be kept as it is and resolved afresh for each element, not replaced by one
// element's answer.
ColorValue resolve_color(const ColorValue& value, const ColorContext& context) {
  if (value.current_color) return context.current;
  if (!value.deferred) return value;
  // The same reader runs again over the kept source, now with a context, so currentcolor and
  // light-dark() give real colours at any depth.
  Reader r{&context};
  auto c = read(*value.deferred, r);
  return c ? to_value(*c) : value;
}

}  // namespace htmldraw::css
