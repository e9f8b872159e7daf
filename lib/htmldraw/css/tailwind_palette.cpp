// Tailwind's default colour palette, colours written in classes, and opacity modifiers.
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>

#include <fmt/format.h>

#include "htmldraw/css/tailwind_internal.h"

namespace htmldraw::css::tailwind {
namespace {

// Resolves the colour part of a class to a Color that keeps both the text to print and, where they
// are known, its channels, so that another alpha can be put in later. palette_color looks names up
// in a fixed table of hues and shades, while parse_color_text reads hex and rgb()/hsl() notation.
// Both give nothing for what they can't read. opacity_modifier supplies alpha text of the kind
// Color::with_alpha takes.
struct Hue {
  std::string_view name;
  std::array<std::uint32_t, 11> shades;  // 50, 100 … 900, 950
};

// Position i here names shades[i] of each Hue, so both lists must keep the same length and order.
constexpr std::array<std::string_view, 11> kShades = {"50",  "100", "200", "300", "400", "500",
                                                      "600", "700", "800", "900", "950"};

constexpr std::array<Hue, 22> kHues = {{
    {"slate",
     {0xf8fafc, 0xf1f5f9, 0xe2e8f0, 0xcbd5e1, 0x94a3b8, 0x64748b, 0x475569, 0x334155, 0x1e293b, 0x0f172a,
      0x020617}},
    {"gray",
     {0xf9fafb, 0xf3f4f6, 0xe5e7eb, 0xd1d5db, 0x9ca3af, 0x6b7280, 0x4b5563, 0x374151, 0x1f2937, 0x111827,
      0x030712}},
    {"zinc",
     {0xfafafa, 0xf4f4f5, 0xe4e4e7, 0xd4d4d8, 0xa1a1aa, 0x71717a, 0x52525b, 0x3f3f46, 0x27272a, 0x18181b,
      0x09090b}},
    {"neutral",
     {0xfafafa, 0xf5f5f5, 0xe5e5e5, 0xd4d4d4, 0xa3a3a3, 0x737373, 0x525252, 0x404040, 0x262626, 0x171717,
      0x0a0a0a}},
    {"stone",
     {0xfafaf9, 0xf5f5f4, 0xe7e5e4, 0xd6d3d1, 0xa8a29e, 0x78716c, 0x57534e, 0x44403c, 0x292524, 0x1c1917,
      0x0c0a09}},
    {"red",
     {0xfef2f2, 0xfee2e2, 0xfecaca, 0xfca5a5, 0xf87171, 0xef4444, 0xdc2626, 0xb91c1c, 0x991b1b, 0x7f1d1d,
      0x450a0a}},
    {"orange",
     {0xfff7ed, 0xffedd5, 0xfed7aa, 0xfdba74, 0xfb923c, 0xf97316, 0xea580c, 0xc2410c, 0x9a3412, 0x7c2d12,
      0x431407}},
    {"amber",
     {0xfffbeb, 0xfef3c7, 0xfde68a, 0xfcd34d, 0xfbbf24, 0xf59e0b, 0xd97706, 0xb45309, 0x92400e, 0x78350f,
      0x451a03}},
    {"yellow",
     {0xfefce8, 0xfef9c3, 0xfef08a, 0xfde047, 0xfacc15, 0xeab308, 0xca8a04, 0xa16207, 0x854d0e, 0x713f12,
      0x422006}},
    {"lime",
     {0xf7fee7, 0xecfccb, 0xd9f99d, 0xbef264, 0xa3e635, 0x84cc16, 0x65a30d, 0x4d7c0f, 0x3f6212, 0x365314,
      0x1a2e05}},
    {"green",
     {0xf0fdf4, 0xdcfce7, 0xbbf7d0, 0x86efac, 0x4ade80, 0x22c55e, 0x16a34a, 0x15803d, 0x166534, 0x14532d,
      0x052e16}},
    {"emerald",
     {0xecfdf5, 0xd1fae5, 0xa7f3d0, 0x6ee7b7, 0x34d399, 0x10b981, 0x059669, 0x047857, 0x065f46, 0x064e3b,
      0x022c22}},
    {"teal",
     {0xf0fdfa, 0xccfbf1, 0x99f6e4, 0x5eead4, 0x2dd4bf, 0x14b8a6, 0x0d9488, 0x0f766e, 0x115e59, 0x134e4a,
      0x042f2e}},
    {"cyan",
     {0xecfeff, 0xcffafe, 0xa5f3fc, 0x67e8f9, 0x22d3ee, 0x06b6d4, 0x0891b2, 0x0e7490, 0x155e75, 0x164e63,
      0x083344}},
    {"sky",
     {0xf0f9ff, 0xe0f2fe, 0xbae6fd, 0x7dd3fc, 0x38bdf8, 0x0ea5e9, 0x0284c7, 0x0369a1, 0x075985, 0x0c4a6e,
      0x082f49}},
    {"blue",
     {0xeff6ff, 0xdbeafe, 0xbfdbfe, 0x93c5fd, 0x60a5fa, 0x3b82f6, 0x2563eb, 0x1d4ed8, 0x1e40af, 0x1e3a8a,
      0x172554}},
    {"indigo",
     {0xeef2ff, 0xe0e7ff, 0xc7d2fe, 0xa5b4fc, 0x818cf8, 0x6366f1, 0x4f46e5, 0x4338ca, 0x3730a3, 0x312e81,
      0x1e1b4b}},
    {"violet",
     {0xf5f3ff, 0xede9fe, 0xddd6fe, 0xc4b5fd, 0xa78bfa, 0x8b5cf6, 0x7c3aed, 0x6d28d9, 0x5b21b6, 0x4c1d95,
      0x2e1065}},
    {"purple",
     {0xfaf5ff, 0xf3e8ff, 0xe9d5ff, 0xd8b4fe, 0xc084fc, 0xa855f7, 0x9333ea, 0x7e22ce, 0x6b21a8, 0x581c87,
      0x3b0764}},
    {"fuchsia",
     {0xfdf4ff, 0xfae8ff, 0xf5d0fe, 0xf0abfc, 0xe879f9, 0xd946ef, 0xc026d3, 0xa21caf, 0x86198f, 0x701a75,
      0x4a044e}},
    {"pink",
     {0xfdf2f8, 0xfce7f3, 0xfbcfe8, 0xf9a8d4, 0xf472b6, 0xec4899, 0xdb2777, 0xbe185d, 0x9d174d, 0x831843,
      0x500724}},
    {"rose",
     {0xfff1f2, 0xffe4e6, 0xfecdd3, 0xfda4af, 0xfb7185, 0xf43f5e, 0xe11d48, 0xbe123c, 0x9f1239, 0x881337,
      0x4c0519}},
}};

// Splits 0xRRGGBB into decimal channels: 0x0ea5e9 gives 0x0e, 0xa5 and 0xe9, so "14 165 233". The
// top channel isn't masked, so `rgb` must fit in 24 bits.
Color rgb_color(std::string text, std::uint32_t rgb, bool has_alpha = false) {
  return Color{std::move(text), "rgb", fmt::format("{} {} {}", rgb >> 16, (rgb >> 8) & 0xff, rgb & 0xff),
               has_alpha};
}

// The text must begin with "#", as parse_color_text has checked; substr(1) throws on an empty
// view.
std::optional<Color> hex_color(std::string_view text) {
  std::string_view digits = text.substr(1);
  if (digits.size() != 3 && digits.size() != 4 && digits.size() != 6 && digits.size() != 8)
    return std::nullopt;
  for (char c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  std::string full;
  if (digits.size() <= 4) {
    // Each digit of the short form is doubled, so "#abc8" becomes "aabbcc88", and a length of 8
    // means alpha in both forms.
    for (char c : digits) full.append(2, c);
  } else {
    full = digits;
  }
  std::uint32_t value = 0;
  // Reads the six colour digits only; alpha digits remain just in `text`. The loop above has
  // checked every digit, so the result needs no test.
  std::from_chars(full.data(), full.data() + 6, value, 16);
  return rgb_color(std::string(text), value, full.size() == 8);
}

// rgb(1,2,3), rgb(1 2 3 / 50%), hsl(…): channels kept as written, separated by spaces.
std::optional<Color> function_color(std::string_view text) {
  auto open = text.find('(');
  if (open == std::string_view::npos || !text.ends_with(')')) return std::nullopt;
  std::string_view name = text.substr(0, open);
  std::string function;
  if (name == "rgb" || name == "rgba") function = "rgb";
  if (name == "hsl" || name == "hsla") function = "hsl";
  if (function.empty()) return std::nullopt;
  std::string_view inside = text.substr(open + 1, text.size() - open - 2);
  if (inside.find('(') != std::string_view::npos) return std::nullopt;  // var(), calc(): left as written
  // "rgb(1 2 3 / 50%)" gives the parts 1, 2, 3 and 50%. The first three become the channels "1 2
  // 3"; the fourth only sets has_alpha, and its value stays in `text`.
  std::vector<std::string> parts;
  std::string current;
  bool slash = false;
  auto flush = [&] {
    // Empty pieces are skipped, so ", " separates once, not twice. The clear() is needed because a
    // moved-from string has unspecified contents.
    if (!current.empty()) parts.push_back(std::move(current));
    current.clear();
  };
  for (char c : inside) {
    if (c == ',' || c == ' ') {
      flush();
    } else if (c == '/') {
      flush();
      slash = true;
    } else {
      current += c;
    }
  }
  flush();
  if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
  // Rejects "rgb(1 2 / 3)", where three parts would otherwise pass as three channels.
  if (slash && parts.size() != 4) return std::nullopt;
  return Color{std::string(text), function, fmt::format("{} {} {}", parts[0], parts[1], parts[2]),
               parts.size() == 4};
}

}  // namespace

// `function` must not be empty, so check it first: "inherit" and "currentColor" have no channels
// to write. An alpha the colour already had isn't carried over.
std::string Color::with_alpha(std::string_view alpha) const {
  return fmt::format("{}({} / {})", function, channels, alpha);
}

std::optional<Color> parse_color_text(std::string_view text) {
  if (text.starts_with('#')) return hex_color(text);
  // Black channels marked as having their own alpha, so no opacity variable is applied to it.
  if (text == "transparent") return rgb_color("transparent", 0, true);
  if (auto c = function_color(text)) return c;
  return std::nullopt;
}

std::optional<Color> palette_color(std::string_view name) {
  if (name == "inherit") return Color{"inherit", "", "", false};
  if (name == "current") return Color{"currentColor", "", "", false};
  if (name == "transparent") return parse_color_text("transparent");
  if (name == "black") return rgb_color("#000", 0x000000);
  if (name == "white") return rgb_color("#fff", 0xffffff);
  // Splits at the last dash: "sky-500" gives hue "sky" and shade "500", which is position 5 in
  // kShades and so 0x0ea5e9.
  auto dash = name.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view hue = name.substr(0, dash), shade = name.substr(dash + 1);
  for (const Hue& h : kHues) {
    if (h.name != hue) continue;
    for (std::size_t i = 0; i < kShades.size(); ++i) {
      // The padding to six digits matters for dark shades: 0x020617 would otherwise print as
      // "#20617", which has five digits and is no valid colour.
      if (kShades[i] == shade) return rgb_color(fmt::format("#{:06x}", h.shades[i]), h.shades[i]);
    }
  }
  return std::nullopt;
}

std::optional<std::string> opacity_modifier(std::string_view modifier) {
  if (modifier.size() > 2 && modifier.front() == '[' && modifier.back() == ']') {
    std::string_view inside = modifier.substr(1, modifier.size() - 2);
    // Only digits, "." and "%" are let through, so "[50%]" gives "50%" and "[var(--x)]" gives
    // nothing. The text is passed on unscaled.
    for (char c : inside) {
      if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '%') return std::nullopt;
    }
    return std::string(inside);
  }
  return theme_value(Scale::opacity, modifier);
}

}  // namespace htmldraw::css::tailwind
