// Tailwind's utilities that take a value: a theme key ("p-4", "w-1/2", "bg-sky-500/50") or an arbitrary
// value in brackets ("w-[37px]", "text-[length:var(--size)]"), and the declarations each makes.
#include <array>
#include <cctype>
#include <unordered_map>

#include <fmt/format.h>

#include "htmldraw/css/tailwind_internal.h"

namespace htmldraw::css::tailwind {
namespace {

// What an arbitrary value is, so roots shared by several utilities ("text", "bg", "border") pick one.
namespace type {
// One bit per kind, so a utility can accept several and type_of() can report more than one; a
// value fits when the two masks share a bit. size_hint is reported only for an explicit "length:"
// or "size:" hint. A type of 0 fits no mask, not even any.
inline constexpr std::uint16_t length = 1, percentage = 2, number = 4, color = 8, image = 16, family = 32,
                               other = 64, size_hint = 128, variable = 256, any = 0xffff;
}

// Selects the branch of make(). The colour members are handled in its second switch, which reads
// Resolved::color. A new colour member must also be added to is_color_make(), and any other new
// member needs a case in the first switch; otherwise make() would dereference an empty optional.
enum class Make : std::uint8_t {
  plain,           // each property takes the value
  color,           // a colour, with the opacity variable when it has one
  transform,       // the transform variables, then the composed transform
  border_spacing,  // the spacing variables, then border-spacing made of both
  font_size,       // the size and its line height
  line_clamp,      // the -webkit-box form
  gradient_from,   // gradient colour stops
  gradient_via,
  gradient_to,
  shadow,  // box shadow, also kept with its colours replaced by --tw-shadow-color
  shadow_color,
  ring_width,
  space_x,  // margins between children
  space_y,
};

// One row of the table. The trailing fields have defaults, so a plain row can end after its
// properties, while a row that needs a late field must spell out those before it.
struct ValuedUtility {
  std::string_view root;
  // Handed on unchanged in the Made that try_utility() returns.
  Rank rank;
  // For colour and font-size rows this is a filler, S::spacing, which try_utility() never reads.
  Scale scale;  // where theme keys come from (colour utilities and font sizes have their own)
  Make make;
  // Empty where make() writes the property names itself, as for line clamps, shadows, gradients
  // and space-x.
  std::string_view properties;  // space-separated
  // Checked only for bracket values; theme keys are checked by being found in their scale.
  std::uint16_t accepts = type::any;
  // Whether the form with a minus is allowed. try_utility() turns it away at once when this is
  // false.
  bool negative = false;
  // When empty, the colour is written without a variable for its alpha, as for decoration and
  // ring-offset.
  std::string_view opacity_variable{};  // colours: "--tw-bg-opacity"
  // Passed on in the Made. Transform rows leave it at none, because try_utility() adds their flag.
  std::uint8_t defaults = defaults::none;
};

using P = Plugin;
using S = Scale;
using M = Make;
// Leaves out the variable bit, so "text-[var(--x)]" passes by the font-size row and is taken as a
// colour.
constexpr std::uint16_t kLength = type::length | type::percentage;
// A bare var() could be anything; Tailwind gives it to the colour utilities.
constexpr std::uint16_t kColor = type::color | type::other | type::variable;
// Every transform utility writes this same text after setting its own variables, so several of
// them on one element combine instead of replacing each other. The order of the functions matters:
// with translate first, the distance is neither rotated nor scaled.
constexpr std::string_view kTransform =
    "translate(var(--tw-translate-x), var(--tw-translate-y)) rotate(var(--tw-rotate)) "
    "skewX(var(--tw-skew-x)) "
    "skewY(var(--tw-skew-y)) scaleX(var(--tw-scale-x)) scaleY(var(--tw-scale-y))";

// In sheet order; where several utilities share a root, the first that takes the value wins.
constexpr auto kUtilities = std::to_array<ValuedUtility>({
    {"inset", rank(P::inset), S::inset, M::plain, "inset", type::any, true},
    {"inset-x", rank(P::inset, 1), S::inset, M::plain, "left right", type::any, true},
    {"inset-y", rank(P::inset, 1), S::inset, M::plain, "top bottom", type::any, true},
    {"start", rank(P::inset, 2), S::inset, M::plain, "inset-inline-start", type::any, true},
    {"end", rank(P::inset, 2), S::inset, M::plain, "inset-inline-end", type::any, true},
    {"top", rank(P::inset, 2), S::inset, M::plain, "top", type::any, true},
    {"right", rank(P::inset, 2), S::inset, M::plain, "right", type::any, true},
    {"bottom", rank(P::inset, 2), S::inset, M::plain, "bottom", type::any, true},
    {"left", rank(P::inset, 2), S::inset, M::plain, "left", type::any, true},
    {"z", rank(P::z_index), S::z_index, M::plain, "z-index", type::any, true},
    {"order", rank(P::order), S::order, M::plain, "order", type::any, true},
    {"col", rank(P::grid_column), S::grid_span, M::plain, "grid-column"},
    {"col-start", rank(P::grid_column_start), S::grid_line, M::plain, "grid-column-start"},
    {"col-end", rank(P::grid_column_end), S::grid_line, M::plain, "grid-column-end"},
    {"row", rank(P::grid_row), S::grid_span, M::plain, "grid-row"},
    {"row-start", rank(P::grid_row_start), S::grid_line, M::plain, "grid-row-start"},
    {"row-end", rank(P::grid_row_end), S::grid_line, M::plain, "grid-row-end"},
    {"m", rank(P::margin), S::margin, M::plain, "margin", type::any, true},
    {"mx", rank(P::margin, 1), S::margin, M::plain, "margin-left margin-right", type::any, true},
    {"my", rank(P::margin, 1), S::margin, M::plain, "margin-top margin-bottom", type::any, true},
    {"ms", rank(P::margin, 2), S::margin, M::plain, "margin-inline-start", type::any, true},
    {"me", rank(P::margin, 2), S::margin, M::plain, "margin-inline-end", type::any, true},
    {"mt", rank(P::margin, 2), S::margin, M::plain, "margin-top", type::any, true},
    {"mr", rank(P::margin, 2), S::margin, M::plain, "margin-right", type::any, true},
    {"mb", rank(P::margin, 2), S::margin, M::plain, "margin-bottom", type::any, true},
    {"ml", rank(P::margin, 2), S::margin, M::plain, "margin-left", type::any, true},
    {"line-clamp", rank(P::line_clamp), S::line_clamp, M::line_clamp, ""},
    {"aspect", rank(P::aspect_ratio), S::aspect_ratio, M::plain, "aspect-ratio"},
    {"size", rank(P::size), S::size, M::plain, "width height"},
    {"h", rank(P::height), S::height, M::plain, "height"},
    {"max-h", rank(P::max_height), S::max_height, M::plain, "max-height"},
    {"min-h", rank(P::min_height), S::min_height, M::plain, "min-height"},
    {"w", rank(P::width), S::width, M::plain, "width"},
    {"min-w", rank(P::min_width), S::min_width, M::plain, "min-width"},
    {"max-w", rank(P::max_width), S::max_width, M::plain, "max-width"},
    {"flex", rank(P::flex), S::flex, M::plain, "flex"},
    {"flex-shrink", rank(P::flex_shrink), S::grow_shrink, M::plain, "flex-shrink"},
    {"shrink", rank(P::flex_shrink), S::grow_shrink, M::plain, "flex-shrink"},
    {"flex-grow", rank(P::flex_grow), S::grow_shrink, M::plain, "flex-grow"},
    {"grow", rank(P::flex_grow), S::grow_shrink, M::plain, "flex-grow"},
    {"basis", rank(P::flex_basis), S::flex_basis, M::plain, "flex-basis"},
    {"border-spacing",
     rank(P::border_spacing),
     S::spacing,
     M::border_spacing,
     "--tw-border-spacing-x --tw-border-spacing-y",
     type::any,
     false,
     {},
     defaults::border_spacing},
    {"border-spacing-x",
     rank(P::border_spacing, 1),
     S::spacing,
     M::border_spacing,
     "--tw-border-spacing-x",
     type::any,
     false,
     {},
     defaults::border_spacing},
    {"border-spacing-y",
     rank(P::border_spacing, 1),
     S::spacing,
     M::border_spacing,
     "--tw-border-spacing-y",
     type::any,
     false,
     {},
     defaults::border_spacing},
    {"origin", rank(P::transform_origin), S::transform_origin, M::plain, "transform-origin"},
    {"translate-x", rank(P::translate), S::translate, M::transform, "--tw-translate-x", type::any, true},
    {"translate-y", rank(P::translate), S::translate, M::transform, "--tw-translate-y", type::any, true},
    {"rotate", rank(P::rotate), S::rotate, M::transform, "--tw-rotate", type::any, true},
    {"skew-x", rank(P::skew), S::skew, M::transform, "--tw-skew-x", type::any, true},
    {"skew-y", rank(P::skew), S::skew, M::transform, "--tw-skew-y", type::any, true},
    {"scale", rank(P::scale), S::scale, M::transform, "--tw-scale-x --tw-scale-y", type::any, true},
    {"scale-x", rank(P::scale, 1), S::scale, M::transform, "--tw-scale-x", type::any, true},
    {"scale-y", rank(P::scale, 1), S::scale, M::transform, "--tw-scale-y", type::any, true},
    {"auto-cols", rank(P::grid_auto_columns), S::grid_auto, M::plain, "grid-auto-columns"},
    {"auto-rows", rank(P::grid_auto_rows), S::grid_auto, M::plain, "grid-auto-rows"},
    {"grid-cols", rank(P::grid_template_columns), S::grid_template, M::plain, "grid-template-columns"},
    {"grid-rows", rank(P::grid_template_rows), S::grid_template, M::plain, "grid-template-rows"},
    {"gap", rank(P::gap), S::spacing, M::plain, "gap"},
    {"gap-x", rank(P::gap, 1), S::spacing, M::plain, "column-gap"},
    {"gap-y", rank(P::gap, 1), S::spacing, M::plain, "row-gap"},
    {"space-x", rank(P::space), S::spacing, M::space_x, "", type::any, true},
    {"space-y", rank(P::space), S::spacing, M::space_y, "", type::any, true},
    {"rounded", rank(P::border_radius), S::border_radius, M::plain, "border-radius"},
    {"rounded-s", rank(P::border_radius, 1), S::border_radius, M::plain,
     "border-start-start-radius border-end-start-radius"},
    {"rounded-e", rank(P::border_radius, 1), S::border_radius, M::plain,
     "border-start-end-radius border-end-end-radius"},
    {"rounded-t", rank(P::border_radius, 1), S::border_radius, M::plain,
     "border-top-left-radius border-top-right-radius"},
    {"rounded-r", rank(P::border_radius, 1), S::border_radius, M::plain,
     "border-top-right-radius border-bottom-right-radius"},
    {"rounded-b", rank(P::border_radius, 1), S::border_radius, M::plain,
     "border-bottom-right-radius border-bottom-left-radius"},
    {"rounded-l", rank(P::border_radius, 1), S::border_radius, M::plain,
     "border-top-left-radius border-bottom-left-radius"},
    {"rounded-ss", rank(P::border_radius, 2), S::border_radius, M::plain, "border-start-start-radius"},
    {"rounded-se", rank(P::border_radius, 2), S::border_radius, M::plain, "border-start-end-radius"},
    {"rounded-ee", rank(P::border_radius, 2), S::border_radius, M::plain, "border-end-end-radius"},
    {"rounded-es", rank(P::border_radius, 2), S::border_radius, M::plain, "border-end-start-radius"},
    {"rounded-tl", rank(P::border_radius, 2), S::border_radius, M::plain, "border-top-left-radius"},
    {"rounded-tr", rank(P::border_radius, 2), S::border_radius, M::plain, "border-top-right-radius"},
    {"rounded-br", rank(P::border_radius, 2), S::border_radius, M::plain, "border-bottom-right-radius"},
    {"rounded-bl", rank(P::border_radius, 2), S::border_radius, M::plain, "border-bottom-left-radius"},
    {"border", rank(P::border_width), S::border_width, M::plain, "border-width", kLength},
    {"border-x", rank(P::border_width, 1), S::border_width, M::plain, "border-left-width border-right-width",
     kLength},
    {"border-y", rank(P::border_width, 1), S::border_width, M::plain, "border-top-width border-bottom-width",
     kLength},
    {"border-s", rank(P::border_width, 2), S::border_width, M::plain, "border-inline-start-width", kLength},
    {"border-e", rank(P::border_width, 2), S::border_width, M::plain, "border-inline-end-width", kLength},
    {"border-t", rank(P::border_width, 2), S::border_width, M::plain, "border-top-width", kLength},
    {"border-r", rank(P::border_width, 2), S::border_width, M::plain, "border-right-width", kLength},
    {"border-b", rank(P::border_width, 2), S::border_width, M::plain, "border-bottom-width", kLength},
    {"border-l", rank(P::border_width, 2), S::border_width, M::plain, "border-left-width", kLength},
    {"border", rank(P::border_color), S::spacing, M::color, "border-color", kColor, false,
     "--tw-border-opacity"},
    {"border-x", rank(P::border_color, 1), S::spacing, M::color, "border-left-color border-right-color",
     kColor, false, "--tw-border-opacity"},
    {"border-y", rank(P::border_color, 1), S::spacing, M::color, "border-top-color border-bottom-color",
     kColor, false, "--tw-border-opacity"},
    {"border-s", rank(P::border_color, 2), S::spacing, M::color, "border-inline-start-color", kColor, false,
     "--tw-border-opacity"},
    {"border-e", rank(P::border_color, 2), S::spacing, M::color, "border-inline-end-color", kColor, false,
     "--tw-border-opacity"},
    {"border-t", rank(P::border_color, 2), S::spacing, M::color, "border-top-color", kColor, false,
     "--tw-border-opacity"},
    {"border-r", rank(P::border_color, 2), S::spacing, M::color, "border-right-color", kColor, false,
     "--tw-border-opacity"},
    {"border-b", rank(P::border_color, 2), S::spacing, M::color, "border-bottom-color", kColor, false,
     "--tw-border-opacity"},
    {"border-l", rank(P::border_color, 2), S::spacing, M::color, "border-left-color", kColor, false,
     "--tw-border-opacity"},
    {"border-opacity", rank(P::border_opacity), S::opacity, M::plain, "--tw-border-opacity"},
    {"bg", rank(P::background_color), S::spacing, M::color, "background-color", type::color | type::variable,
     false, "--tw-bg-opacity"},
    {"bg-opacity", rank(P::background_opacity), S::opacity, M::plain, "--tw-bg-opacity"},
    {"bg", rank(P::background_image), S::background_image, M::plain, "background-image", type::image},
    {"from",
     rank(P::gradient_color_stops),
     S::spacing,
     M::gradient_from,
     "",
     kColor,
     false,
     {},
     defaults::gradient},
    {"from",
     rank(P::gradient_color_stops, 1),
     S::gradient_position,
     M::plain,
     "--tw-gradient-from-position",
     kLength,
     false,
     {},
     defaults::gradient},
    {"via",
     rank(P::gradient_color_stops, 2),
     S::spacing,
     M::gradient_via,
     "",
     kColor,
     false,
     {},
     defaults::gradient},
    {"via",
     rank(P::gradient_color_stops, 3),
     S::gradient_position,
     M::plain,
     "--tw-gradient-via-position",
     kLength,
     false,
     {},
     defaults::gradient},
    {"to",
     rank(P::gradient_color_stops, 4),
     S::spacing,
     M::gradient_to,
     "",
     kColor,
     false,
     {},
     defaults::gradient},
    {"to",
     rank(P::gradient_color_stops, 5),
     S::gradient_position,
     M::plain,
     "--tw-gradient-to-position",
     kLength,
     false,
     {},
     defaults::gradient},
    {"bg", rank(P::background_size), S::background_size, M::plain, "background-size", type::size_hint},
    {"bg", rank(P::background_position), S::position, M::plain, "background-position", kLength | type::other},
    {"object", rank(P::object_position), S::position, M::plain, "object-position"},
    {"p", rank(P::padding), S::spacing, M::plain, "padding"},
    {"px", rank(P::padding, 1), S::spacing, M::plain, "padding-left padding-right"},
    {"py", rank(P::padding, 1), S::spacing, M::plain, "padding-top padding-bottom"},
    {"ps", rank(P::padding, 2), S::spacing, M::plain, "padding-inline-start"},
    {"pe", rank(P::padding, 2), S::spacing, M::plain, "padding-inline-end"},
    {"pt", rank(P::padding, 2), S::spacing, M::plain, "padding-top"},
    {"pr", rank(P::padding, 2), S::spacing, M::plain, "padding-right"},
    {"pb", rank(P::padding, 2), S::spacing, M::plain, "padding-bottom"},
    {"pl", rank(P::padding, 2), S::spacing, M::plain, "padding-left"},
    {"indent", rank(P::text_indent), S::spacing, M::plain, "text-indent", type::any, true},
    {"font", rank(P::font_family), S::font_family, M::plain, "font-family", type::family | type::other},
    {"text", rank(P::font_size), S::spacing, M::font_size, "font-size", kLength},
    {"font", rank(P::font_weight), S::font_weight, M::plain, "font-weight", type::any},
    {"leading", rank(P::line_height), S::line_height, M::plain, "line-height"},
    {"tracking", rank(P::letter_spacing), S::letter_spacing, M::plain, "letter-spacing", type::any, true},
    {"text", rank(P::text_color), S::spacing, M::color, "color", kColor, false, "--tw-text-opacity"},
    {"text-opacity", rank(P::text_opacity), S::opacity, M::plain, "--tw-text-opacity"},
    {"decoration", rank(P::text_decoration_color), S::spacing, M::color, "text-decoration-color", kColor},
    {"opacity", rank(P::opacity), S::opacity, M::plain, "opacity"},
    {"shadow", rank(P::box_shadow), S::box_shadow, M::shadow, "", type::other, false, {}, defaults::shadow},
    {"shadow",
     rank(P::box_shadow_color),
     S::spacing,
     M::shadow_color,
     "",
     kColor,
     false,
     {},
     defaults::shadow},
    {"ring",
     rank(P::ring_width),
     S::ring_width,
     M::ring_width,
     "",
     type::length,
     false,
     {},
     defaults::shadow},
    {"ring", rank(P::ring_color), S::spacing, M::color, "--tw-ring-color", kColor, false, "--tw-ring-opacity",
     defaults::shadow},
    {"ring-offset",
     rank(P::ring_offset_width),
     S::ring_offset_width,
     M::plain,
     "--tw-ring-offset-width",
     type::length,
     false,
     {},
     defaults::shadow},
    {"ring-offset",
     rank(P::ring_offset_color),
     S::spacing,
     M::color,
     "--tw-ring-offset-color",
     kColor,
     false,
     {},
     defaults::shadow},
});

// Accepts digits with at most one point and one leading sign: "-1.5", ".5" and "5." pass. An
// exponent such as "1e3" does not.
bool is_number(std::string_view s) {
  // Drops a single sign, so a second one reaches the loop and is refused.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  bool digit = false, dot = false;
  for (char c : s) {
    // The cast matters because isdigit() is undefined for negative values, which a byte above 127
    // can be where char is signed.
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  // Without this a lone sign, a lone point or an empty text would count as a number.
  return digit;
}

bool starts_with_function(std::string_view v, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    // The parenthesis must follow the name directly, which keeps "rgb" from matching "rgba(". The
    // size test comes before the index so that a text equal to the name isn't read past its end.
    if (v.starts_with(n) && v.size() > n.size() && v[n.size()] == '(') return true;
  }
  return false;
}

// Works out the kind of a bracket value. A hint decides by itself; without one the shape of the
// text does, and the tests below run in an order that matters.
std::uint16_t type_of(std::string_view v, std::string_view hint) {
  // The extra bit sends "bg-[length:20px]" to background-size. Without the hint "20px" is just a
  // length, and among the bg rows it is background-position that accepts it.
  if (hint == "length") return type::length | type::size_hint;
  if (hint == "size") return type::size_hint;
  if (hint == "color") return type::color;
  if (hint == "percentage") return type::percentage;
  if (hint == "number") return type::number;
  if (hint == "image" || hint == "url") return type::image;
  // There is no bit for positions; other is one that the background-position row accepts.
  if (hint == "position") return type::other;
  if (hint == "family-name") return type::family;
  // An unknown hint yields no bits, so the utility refuses the value whatever it accepts.
  if (!hint.empty()) return 0;
  // Requires the first closing parenthesis to be the last character, so that the text is one var()
  // alone. "var(--a) var(--b)" begins and ends the same way but isn't a single variable.
  if (v.starts_with("var(") && v.ends_with(')') && v.find(')') == v.size() - 1) return type::variable;
  // Colour names such as "red" are not recognised here. They fall through to other, which kColor
  // includes.
  if (v.starts_with('#') || v == "transparent" || v == "currentColor" ||
      starts_with_function(v, {"rgb", "rgba", "hsl", "hsla"})) {
    return type::color;
  }
  if (starts_with_function(
          v, {"url", "linear-gradient", "radial-gradient", "conic-gradient", "repeating-linear-gradient",
              "repeating-radial-gradient", "repeating-conic-gradient"})) {
    return type::image;
  }
  if (v.starts_with('"') || v.starts_with('\'')) return type::family;
  // Comes after the colour and image tests, because "rgb(0 0 0)" and gradients contain spaces too.
  // What is left with a space is a list such as "1px 2px", which must not pass as one length.
  if (v.find(' ') != std::string_view::npos) return type::other;
  if (is_number(v)) return type::number;
  if (v.ends_with('%') && is_number(v.substr(0, v.size() - 1))) return type::percentage;
  if (starts_with_function(v, {"calc", "min", "max", "clamp"})) return type::length;
  // Walks back over the trailing letters to find where the unit starts: for "37px" it stops at 2,
  // and "37" is a number, so the value is a length. Any letters count as a unit, so "45deg" is
  // reported as a length as well.
  std::size_t unit = v.size();
  while (unit > 0 && std::isalpha(static_cast<unsigned char>(v[unit - 1]))) --unit;
  // A text of letters alone leaves nothing before the unit, and is_number() refuses the empty
  // part.
  if (unit < v.size() && is_number(v.substr(0, unit))) return type::length;
  return type::other;
}

// The modifier after the last "/" outside brackets; fractions ("1/2") are values, not modifiers.
std::pair<std::string_view, std::string_view> split_modifier(std::string_view rest) {
  // The scan runs from the right, so a closing bracket opens a level and an opening one ends it.
  int depth = 0;
  // Testing and then decrementing visits the last index down to 0 without the unsigned counter
  // wrapping; an empty text skips the loop.
  for (std::size_t i = rest.size(); i-- > 0;) {
    char c = rest[i];
    if (c == ']') ++depth;
    if (c == '[') --depth;
    // "sky-500/50" gives "sky-500" and "50", and "sm/[17px]" gives "sm" and "[17px]". A slash
    // within brackets, as in "[calc(1px/2)]", is passed over.
    if (c == '/' && depth == 0) return {rest.substr(0, i), rest.substr(i + 1)};
  }
  return {rest, {}};
}

// What try_utility() found for the value, before declarations are made. color is set for each
// colour utility and empty for the others. For a theme font size, value holds the key, not a
// length.
struct Resolved {
  std::string value;
  std::optional<Color> color;
};

// Shadows with each colour replaced by var(--tw-shadow-color), for coloured shadow utilities.
std::string colored_shadow(std::string_view value) {
  std::vector<std::string> shadows;
  // Depth of parentheses in the whole list, so that the commas in "rgb(0, 0, 0)" don't separate
  // shadows.
  int depth = 0;
  std::string current;
  // Rewrites the one shadow gathered in current, appends it to shadows and empties current for the
  // next. It runs at each separating comma and once more after the loop, as no comma follows the
  // last shadow.
  auto finish = [&] {
    std::vector<std::string> parts;
    std::string part;
    // A second depth count, for spaces this time: "rgb(0 0 0 / 0.1)" has to stay one part.
    int d = 0;
    for (char c : current) {
      if (c == '(') ++d;
      if (c == ')') --d;
      if (c == ' ' && d == 0) {
        if (!part.empty()) parts.push_back(std::move(part));
        // A moved-from string has an unspecified value, so it is cleared before the next part is
        // gathered.
        part.clear();
      } else {
        part += c;
      }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    std::string out;
    bool inset = false;
    std::vector<std::string> lengths;
    for (const std::string& p : parts) {
      // Keeps "inset" and the lengths, where a plain 0 counts as a number. Parts of other kinds,
      // the colour among them, are dropped, since the variable takes their place.
      if (p == "inset") {
        inset = true;
      } else if (type_of(p, {}) & (type::length | type::number)) {
        lengths.push_back(p);
      }
    }
    // Goes to the front wherever it stood in the input; CSS allows it at either end.
    if (inset) out += "inset ";
    for (const std::string& l : lengths) out += l + " ";
    // From "0 1px 2px 0 rgb(0 0 0 / 0.05)" this makes "0 1px 2px 0 var(--tw-shadow-color)".
    out += "var(--tw-shadow-color)";
    shadows.push_back(std::move(out));
    current.clear();
  };
  for (char c : value) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      finish();
      continue;
    }
    // Skips the blank after a separating comma, so a shadow doesn't start with a space.
    if (c == ' ' && current.empty()) continue;
    current += c;
  }
  finish();
  std::string out;
  for (std::size_t i = 0; i < shadows.size(); ++i) out += (i ? ", " : "") + shadows[i];
  return out;
}

// Appends without looking for an earlier declaration of the same property, so the order of calls
// is the order of the output.
void add(Declarations& out, std::string_view property, std::string value) {
  out.push_back(TailwindDeclaration{std::string(property), std::move(value)});
}

// Calls f once per name, from left to right: "left right" gives two calls and an empty text none.
// Names must be separated by exactly one space, or f would get an empty name.
void each_property(std::string_view properties, auto&& f) {
  while (!properties.empty()) {
    auto space = properties.find(' ');
    // When no space is left, find() gives npos and substr() takes the whole remainder.
    f(properties.substr(0, space));
    // Needed for termination: npos + 1 wraps to 0, so remove_prefix() would remove nothing and the
    // last name would repeat forever.
    if (space == std::string_view::npos) break;
    properties.remove_prefix(space + 1);
  }
}

// The colour as drawn, with the modifier's alpha when there is one.
std::optional<std::string> color_text(const Color& c, std::string_view modifier) {
  if (modifier.empty()) return c.text;
  auto alpha = opacity_modifier(modifier);
  // An empty function marks a colour kept as mere text, such as var(--x), that has no place for an
  // alpha. A modifier on it, or one that opacity_modifier() doesn't know, makes the whole class
  // fail.
  if (!alpha || c.function.empty()) return std::nullopt;
  return c.with_alpha(*alpha);
}

// The far end of a gradient with no "to" colour. The same colour at alpha 0 fades out without a
// change of hue; a colour that can't take an alpha falls back to transparent white.
std::string transparent_of(const Color& c) {
  return c.function.empty() ? "rgb(255 255 255 / 0)" : c.with_alpha("0");
}

// Turns a resolved value into declarations, in two steps: the first switch returns for the
// utilities that use r.value, and the colour ones go on to the second. Nullopt means the modifier
// was refused.
std::optional<Declarations> make(const ValuedUtility& u, const Resolved& r, std::string_view modifier,
                                 bool arbitrary) {
  Declarations out;
  switch (u.make) {
    case Make::plain:
      // Each name gets the same value, so "mx-4" sets margin-left and margin-right to 1rem.
      each_property(u.properties, [&](std::string_view p) { add(out, p, r.value); });
      return out;
    case Make::transform:
    case Make::border_spacing:
      // Sets this utility's own variables first, then writes the real property made of all of
      // them. Another class on the same element that sets a different variable therefore still
      // counts.
      each_property(u.properties, [&](std::string_view p) { add(out, p, r.value); });
      if (u.make == Make::transform)
        add(out, "transform", std::string(kTransform));
      else
        add(out, "border-spacing", "var(--tw-border-spacing-x) var(--tw-border-spacing-y)");
      return out;
    case Make::font_size: {
      // For a theme size r.value is the key, say "sm", and is looked up again here to get both
      // halves. A bracket value is already the size itself.
      std::optional<FontSize> theme = arbitrary ? std::nullopt : theme_font_size(r.value);
      add(out, "font-size", theme ? std::string(theme->size) : r.value);
      std::optional<std::string> line_height;
      if (!modifier.empty()) {
        // The length test leaves out "[]", which goes to the theme lookup and is refused there.
        if (modifier.size() > 2 && modifier.front() == '[' && modifier.back() == ']') {
          line_height = decode_arbitrary(modifier.substr(1, modifier.size() - 2));
        } else {
          line_height = theme_value(Scale::line_height, modifier);
        }
        // A line height that can't be resolved refuses the class as a whole, instead of setting
        // the size and losing the modifier.
        if (!line_height) return std::nullopt;
      } else if (theme) {
        // The theme's own line height applies only without a modifier: "text-sm" gives 1.25rem,
        // "text-sm/6" gives 1.5rem. A bracket size without a modifier writes no line-height at
        // all.
        line_height = std::string(theme->line_height);
      }
      if (line_height) add(out, "line-height", *line_height);
      return out;
    }
    case Make::line_clamp:
      // These four work together: the line limit takes effect only in a vertical -webkit-box, and
      // hiding the overflow cuts off the lines beyond it.
      add(out, "overflow", "hidden");
      add(out, "display", "-webkit-box");
      add(out, "-webkit-box-orient", "vertical");
      add(out, "-webkit-line-clamp", r.value);
      return out;
    case Make::shadow:
      if (r.value == "none") {
        // "none" isn't allowed inside a list of shadows, and --tw-shadow is used in one, so an
        // invisible zero-size shadow takes its place.
        add(out, "--tw-shadow", "0 0 #0000");
        add(out, "--tw-shadow-colored", "0 0 #0000");
      } else {
        add(out, "--tw-shadow", r.value);
        // Kept beside the plain form so that a shadow colour class can switch to it without
        // knowing which size is in use.
        add(out, "--tw-shadow-colored", colored_shadow(r.value));
      }
      // The ring variables have fallbacks because the element may have no ring. --tw-shadow needs
      // none, as it was set just above.
      add(out, "box-shadow",
          "var(--tw-ring-offset-shadow, 0 0 #0000), var(--tw-ring-shadow, 0 0 #0000), var(--tw-shadow)");
      return out;
    case Make::ring_width:
      add(out, "--tw-ring-offset-shadow",
          "var(--tw-ring-inset) 0 0 0 var(--tw-ring-offset-width) var(--tw-ring-offset-color)");
      // The spread is the ring's width plus the offset, because the offset shadow is painted over
      // it: "ring-2" with an offset of 4px spreads 6px, and the outer 2px stay visible.
      add(out, "--tw-ring-shadow",
          fmt::format(
              "var(--tw-ring-inset) 0 0 0 calc({} + var(--tw-ring-offset-width)) var(--tw-ring-color)",
              r.value));
      // The same three layers as for a shadow class, in the same order, so either class can win
      // and draw both. Here it is the shadow that may be unset and has the fallback.
      add(out, "box-shadow",
          "var(--tw-ring-offset-shadow), var(--tw-ring-shadow), var(--tw-shadow, 0 0 #0000)");
      return out;
    case Make::space_x:
      // With the variable at 0, margin-right comes to nothing and margin-left gets the full value.
      // Setting it to 1 swaps the two sides, for rows laid out in reverse.
      add(out, "--tw-space-x-reverse", "0");
      add(out, "margin-right", fmt::format("calc({} * var(--tw-space-x-reverse))", r.value));
      add(out, "margin-left", fmt::format("calc({} * calc(1 - var(--tw-space-x-reverse)))", r.value));
      return out;
    case Make::space_y:
      add(out, "--tw-space-y-reverse", "0");
      // The vertical counterpart: at 0 the gap goes above the element, at 1 below it.
      add(out, "margin-top", fmt::format("calc({} * calc(1 - var(--tw-space-y-reverse)))", r.value));
      add(out, "margin-bottom", fmt::format("calc({} * var(--tw-space-y-reverse))", r.value));
      return out;
    default:
      break;
  }
  // Colour utilities.
  const Color& c = *r.color;
  // Resolved once for all colour cases, so a refused modifier stops here before a declaration is
  // written.
  auto text = color_text(c, modifier);
  if (!text) return std::nullopt;
  switch (u.make) {
    case Make::color:
      // The variable is used only when the alpha is still open: no modifier, a colour that can
      // take an alpha, and none in it already.
      if (modifier.empty() && !u.opacity_variable.empty() && !c.function.empty() && !c.has_alpha) {
        // Starts at full opacity. A class such as "bg-opacity-50" sets the same variable and so
        // changes the alpha without repeating the colour.
        add(out, u.opacity_variable, "1");
        std::string value = c.with_alpha(fmt::format("var({}, 1)", u.opacity_variable));
        each_property(u.properties, [&](std::string_view p) { add(out, p, value); });
      } else {
        // The alpha, if there is one, is part of the text here, so the opacity classes don't
        // affect it.
        each_property(u.properties, [&](std::string_view p) { add(out, p, *text); });
      }
      return out;
    case Make::gradient_from:
      add(out, "--tw-gradient-from", *text + " var(--tw-gradient-from-position)");
      // Gives the gradient an end even when no "to" class is present; such a class sets the same
      // variable and replaces it.
      add(out, "--tw-gradient-to", transparent_of(c) + " var(--tw-gradient-to-position)");
      add(out, "--tw-gradient-stops", "var(--tw-gradient-from), var(--tw-gradient-to)");
      return out;
    case Make::gradient_via:
      add(out, "--tw-gradient-to", transparent_of(c) + " var(--tw-gradient-to-position)");
      // Replaces the two-colour list written by the from utility with one of three; the first and
      // last colours still come from their variables.
      add(out, "--tw-gradient-stops",
          fmt::format("var(--tw-gradient-from), {} var(--tw-gradient-via-position), var(--tw-gradient-to)",
                      *text));
      return out;
    case Make::gradient_to:
      // Sets just its own variable. The list of stops is written by the from and via utilities,
      // and both of them refer to this one.
      add(out, "--tw-gradient-to", *text + " var(--tw-gradient-to-position)");
      return out;
    case Make::shadow_color:
      add(out, "--tw-shadow-color", *text);
      // Points the shadow at the form whose colours are the variable set above; a shadow class on
      // the element supplies that form.
      add(out, "--tw-shadow", "var(--tw-shadow-colored)");
      return out;
    default:
      return std::nullopt;
  }
}

// Must name the same members as the colour cases in make(). It decides whether a modifier is split
// off and whether Resolved::color gets filled.
bool is_color_make(Make m) {
  return m == Make::color || m == Make::gradient_from || m == Make::gradient_via || m == Make::gradient_to ||
         m == Make::shadow_color;
}

// Tries one row of the table: split off a modifier, resolve the value, negate it if asked, then
// make the declarations. Each failure returns nullopt with nothing changed, so the next row of the
// same root can be tried.
std::optional<Made> try_utility(const ValuedUtility& u, std::string_view rest, bool negative) {
  if (negative && !u.negative) return std::nullopt;
  bool takes_modifier = is_color_make(u.make) || u.make == Make::font_size;
  // For other utilities the slash belongs to the value: "w-1/2" must reach theme_value() with the
  // key "1/2" intact.
  auto [value, modifier] = takes_modifier ? split_modifier(rest) : std::pair{rest, std::string_view{}};
  Resolved r;
  // The size test also keeps front() and back() from being called on an empty value, which is
  // undefined.
  bool arbitrary = value.size() >= 2 && value.front() == '[' && value.back() == ']';
  if (arbitrary) {
    std::string_view inside = value.substr(1, value.size() - 2);
    std::string_view hint;
    auto colon = inside.find(':');
    // Text before a colon is a hint only if it consists of lowercase letters and hyphens:
    // "length:var(--size)" has one. In "url(a:b)" the parenthesis comes before the colon, so the
    // value stays whole.
    if (colon != std::string_view::npos && colon > 0 &&
        inside.substr(0, colon).find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string_view::npos) {
      hint = inside.substr(0, colon);
      inside = inside.substr(colon + 1);
    }
    // Refuses "[]" and also a hint with nothing after it, such as "[length:]".
    if (inside.empty()) return std::nullopt;
    r.value = decode_arbitrary(inside);
    // Done before the type check, so that the short form counts as a variable just like the long
    // one.
    if (r.value.starts_with("--")) r.value = "var(" + r.value + ")";  // "[--gap]" is short for var(--gap)
    // This is what separates utilities that share a root: "border-[3px]" fits the width row, while
    // "border-[#fff]" is refused there and goes on to the colour row.
    if ((type_of(r.value, hint) & u.accepts) == 0) return std::nullopt;
    if (is_color_make(u.make)) {
      r.color = parse_color_text(r.value);
      // A text that can't be parsed as a colour, such as var(--x), is kept as it stands. With its
      // function empty, make() writes it unchanged and color_text() refuses a modifier on it.
      if (!r.color) r.color = Color{r.value, "", "", false};
    }
  } else if (value.find_first_of("[]") != std::string_view::npos) {
    // Brackets that don't enclose the whole value, as in "[3px" or "a[b]", are neither an
    // arbitrary value nor a theme key.
    return std::nullopt;
  } else if (is_color_make(u.make)) {
    r.color = palette_color(value);
    if (!r.color) return std::nullopt;
  } else if (u.make == Make::font_size) {
    if (!theme_font_size(value)) return std::nullopt;
    // Stores the key and not the size, because make() also needs the line height that belongs to
    // it.
    r.value = std::string(value);
  } else {
    // Nothing after the root means the scale's "DEFAULT" entry: a bare "rounded" gives 0.25rem and
    // a bare "border" 1px. Scales without that entry refuse it.
    auto v = theme_value(u.scale, value.empty() ? "DEFAULT" : value);
    if (!v) return std::nullopt;
    r.value = std::move(*v);
  }
  // Runs after the value is resolved, since theme keys name positive values. A value that negate()
  // gives nothing for refuses the class.
  if (negative) {
    auto n = negate(r.value);
    if (!n) return std::nullopt;
    r.value = std::move(*n);
  }
  auto declarations = make(u, r, modifier, arbitrary);
  if (!declarations) return std::nullopt;
  // The cast is needed because | works in int. The last field is true for space-x and space-y,
  // whose margins belong between the children and not on the element itself.
  return Made{std::move(*declarations), u.rank,
              static_cast<std::uint8_t>(u.defaults | (u.make == Make::transform ? defaults::transform : 0)),
              u.make == Make::space_x || u.make == Make::space_y};
}

}  // namespace

namespace {

// The utilities of each root, in table order; built once, read only.
const std::unordered_map<std::string_view, std::vector<const ValuedUtility*>>& by_root() {
  // Never destroyed: a drawing given up on at its time limit may still use it as the process exits.
  static const auto& kByRoot = *new auto([] {
    // The keys are views of string literals and the pointers lead into the constexpr table, so
    // both stay valid for the whole run without copies.
    std::unordered_map<std::string_view, std::vector<const ValuedUtility*>> map;
    // Appending in table order keeps the rows of a shared root in the order that decides which one
    // wins.
    for (const ValuedUtility& u : kUtilities) map[u.root].push_back(&u);
    return map;
  }());
  return kByRoot;
}

}  // namespace

// Asks for an exact root, so the caller has to split the class name before calling. A known root
// doesn't mean that make_valued() will accept the rest.
bool is_valued_root(std::string_view root) { return by_root().contains(root); }

std::optional<Made> make_valued(std::string_view root, std::string_view rest, bool negative) {
  auto it = by_root().find(root);
  if (it == by_root().end()) return std::nullopt;
  // The first row that accepts the value wins. For "font-bold" the family row has no such key, so
  // the weight row gives 700; "text-[14px]" is settled by the font-size row before the colour row
  // is asked.
  for (const ValuedUtility* u : it->second) {
    if (auto made = try_utility(*u, rest, negative)) return made;
  }
  // The root exists but none of its rows took the value; the caller gets the same answer as for an
  // unknown root.
  return std::nullopt;
}

}  // namespace htmldraw::css::tailwind
