// Colour values: hex, rgb()/rgba(), hsl()/hsla(), hwb(), oklab()/oklch(), named colours,
// transparent and currentColor (CSS Color Level 4).
#include <algorithm>
#include <array>
#include <cmath>

#include "htmldraw/css/values.h"

namespace htmldraw::css {
namespace {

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

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<ColorValue> from_hex(std::string_view h) {
  for (char c : h) {
    if (hex_digit(c) < 0) return std::nullopt;
  }
  auto d = [&](std::size_t i) { return static_cast<float>(hex_digit(h[i])); };
  ColorValue c;
  if (h.size() == 3 || h.size() == 4) {
    c.r = d(0) * 17;
    c.g = d(1) * 17;
    c.b = d(2) * 17;
    if (h.size() == 4) c.a = d(3) * 17 / 255;
    return c;
  }
  if (h.size() == 6 || h.size() == 8) {
    c.r = d(0) * 16 + d(1);
    c.g = d(2) * 16 + d(3);
    c.b = d(4) * 16 + d(5);
    if (h.size() == 8) c.a = (d(6) * 16 + d(7)) / 255;
    return c;
  }
  return std::nullopt;
}

// The arguments of a colour function: 3 channels and an optional alpha, in either the comma syntax or
// the space syntax with "/" before the alpha. "none" reads as 0.
struct ColorArgs {
  std::array<const ComponentValue*, 4> v{};
  std::size_t count = 0;
  bool commas = false;
};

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
      slash_at = items.size();
      continue;
    }
    items.push_back(&c);
  }
  if (comma) {
    if (slash) return std::nullopt;
    // a , b , c [, d]
    std::vector<const ComponentValue*> values;
    for (std::size_t i = 0; i < items.size(); ++i) {
      bool expect_value = i % 2 == 0;
      if (expect_value != (items[i] != nullptr)) return std::nullopt;
      if (items[i] != nullptr) values.push_back(items[i]);
    }
    if (items.size() % 2 == 0) return std::nullopt;
    if (values.size() != 3 && values.size() != 4) return std::nullopt;
    for (std::size_t i = 0; i < values.size(); ++i) args.v[i] = values[i];
    args.count = values.size();
    args.commas = true;
    return args;
  }
  if (slash ? (slash_at != 3 || items.size() != 4) : items.size() != 3) return std::nullopt;
  for (std::size_t i = 0; i < items.size(); ++i) args.v[i] = items[i];
  args.count = items.size();
  return args;
}

bool is_none(const ComponentValue* v) { return v->is_token(TokenType::ident) && v->token.is_ident("none"); }

std::optional<double> percent_of(const ComponentValue* v) {
  if (is_none(v)) return 0.0;
  if (v->is_token(TokenType::percentage)) return v->token.number;
  auto n = parse_numeric(*v, Accept::number_or_percent);
  if (!n || n->category != Category::percent) return std::nullopt;
  return evaluate(*n, 100);
}

// A channel that may be a number in 0..`scale` or a percentage of it.
std::optional<double> number_or_percent(const ComponentValue* v, double scale) {
  if (is_none(v)) return 0.0;
  auto n = parse_numeric(*v, Accept::number_or_percent);
  if (!n) return std::nullopt;
  if (n->category == Category::percent) return evaluate(*n, scale);
  return evaluate_number(*n);
}

std::optional<double> hue_of(const ComponentValue* v) {
  if (is_none(v)) return 0.0;
  if (auto n = parse_numeric(*v, Accept::number)) return evaluate_number(*n);
  if (auto a = parse_numeric(*v, Accept::angle)) return evaluate_number(*a);
  return std::nullopt;
}

std::optional<float> alpha_of(const ColorArgs& args) {
  if (args.count < 4) return 1.0f;
  auto a = number_or_percent(args.v[3], 1);
  if (!a) return std::nullopt;
  return static_cast<float>(std::clamp(*a, 0.0, 1.0));
}

float channel(double v) { return static_cast<float>(std::clamp(v, 0.0, 255.0)); }

std::optional<ColorValue> rgb(const ColorArgs& args) {
  // All three channels are numbers, or all percentages.
  bool percent = args.v[0]->is_token(TokenType::percentage);
  ColorValue c;
  std::array<float*, 3> out{&c.r, &c.g, &c.b};
  for (int i = 0; i < 3; ++i) {
    if (args.commas && args.v[i]->is_token(TokenType::percentage) != percent) return std::nullopt;
    auto v = number_or_percent(args.v[i], 255);
    if (!v) return std::nullopt;
    *out[i] = channel(*v);
  }
  auto a = alpha_of(args);
  if (!a) return std::nullopt;
  c.a = *a;
  return c;
}

void hsl_to_rgb(double h, double s, double l, ColorValue& c) {
  h = std::fmod(h, 360);
  if (h < 0) h += 360;
  s = std::clamp(s, 0.0, 100.0) / 100;
  l = std::clamp(l, 0.0, 100.0) / 100;
  auto f = [&](double n) {
    double k = std::fmod(n + h / 30, 12);
    double a = s * std::min(l, 1 - l);
    return l - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
  };
  c.r = channel(f(0) * 255);
  c.g = channel(f(8) * 255);
  c.b = channel(f(4) * 255);
}

std::optional<ColorValue> hsl(const ColorArgs& args) {
  auto h = hue_of(args.v[0]);
  auto s = args.commas ? percent_of(args.v[1]) : number_or_percent(args.v[1], 100);
  auto l = args.commas ? percent_of(args.v[2]) : number_or_percent(args.v[2], 100);
  auto a = alpha_of(args);
  if (!h || !s || !l || !a) return std::nullopt;
  ColorValue c;
  hsl_to_rgb(*h, *s, *l, c);
  c.a = *a;
  return c;
}

std::optional<ColorValue> hwb(const ColorArgs& args) {
  if (args.commas) return std::nullopt;
  auto h = hue_of(args.v[0]);
  auto w = number_or_percent(args.v[1], 100);
  auto b = number_or_percent(args.v[2], 100);
  auto a = alpha_of(args);
  if (!h || !w || !b || !a) return std::nullopt;
  double white = std::clamp(*w, 0.0, 100.0) / 100, black = std::clamp(*b, 0.0, 100.0) / 100;
  ColorValue c;
  if (white + black >= 1) {
    float gray = channel(white / (white + black) * 255);
    c.r = c.g = c.b = gray;
  } else {
    hsl_to_rgb(*h, 100, 50, c);
    auto mix = [&](float v) { return channel((v / 255 * (1 - white - black) + white) * 255); };
    c.r = mix(c.r);
    c.g = mix(c.g);
    c.b = mix(c.b);
  }
  c.a = *a;
  return c;
}

double srgb_gamma(double linear) {
  double sign = linear < 0 ? -1 : 1;
  double v = std::fabs(linear);
  return sign * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
}

void oklab_to_rgb(double L, double a, double b, ColorValue& c) {
  double l_ = L + 0.3963377774 * a + 0.2158037573 * b;
  double m_ = L - 0.1055613458 * a - 0.0638541728 * b;
  double s_ = L - 0.0894841775 * a - 1.2914855480 * b;
  double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  c.r = channel(srgb_gamma(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s) * 255);
  c.g = channel(srgb_gamma(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s) * 255);
  c.b = channel(srgb_gamma(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s) * 255);
}

std::optional<ColorValue> oklab(const ColorArgs& args, bool polar) {
  if (args.commas) return std::nullopt;
  auto L = number_or_percent(args.v[0], 1);
  auto second = number_or_percent(args.v[1], polar ? 0.4 : 0.4);
  auto third = polar ? hue_of(args.v[2]) : number_or_percent(args.v[2], 0.4);
  auto alpha = alpha_of(args);
  if (!L || !second || !third || !alpha) return std::nullopt;
  double a = *second, b = *third;
  if (polar) {
    double hue = *third * 3.14159265358979323846 / 180;
    a = *second * std::cos(hue);
    b = *second * std::sin(hue);
  }
  ColorValue c;
  oklab_to_rgb(std::clamp(*L, 0.0, 1.0), a, b, c);
  c.a = *alpha;
  return c;
}

}  // namespace

std::optional<ColorValue> parse_color(const ComponentValue& value) {
  if (value.kind == ComponentValue::Kind::token) {
    const Token& t = value.token;
    if (t.type == TokenType::hash) return from_hex(t.value);
    if (t.type != TokenType::ident) return std::nullopt;
    if (t.is_ident("transparent")) return ColorValue{0, 0, 0, 0, false};
    if (t.is_ident("currentcolor")) return ColorValue{0, 0, 0, 1, true};
    for (const NamedColor& n : kNamedColors) {
      if (equals_ignoring_case(n.name, t.value)) {
        return ColorValue{static_cast<float>(n.rgb >> 16), static_cast<float>((n.rgb >> 8) & 0xff),
                          static_cast<float>(n.rgb & 0xff), 1, false};
      }
    }
    return std::nullopt;
  }
  if (value.kind != ComponentValue::Kind::function) return std::nullopt;
  auto args = split_args(value.children);
  if (!args) return std::nullopt;
  std::string name = to_lower_ascii(value.token.value);
  if (name == "rgb" || name == "rgba") return rgb(*args);
  if (name == "hsl" || name == "hsla") return hsl(*args);
  if (name == "hwb") return hwb(*args);
  if (name == "oklab") return oklab(*args, false);
  if (name == "oklch") return oklab(*args, true);
  return std::nullopt;
}

}  // namespace htmldraw::css
