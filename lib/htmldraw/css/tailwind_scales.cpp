// Tailwind's default theme scales: spacing, sizes, fractions, type, borders, transforms, effects.
#include <array>
#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "htmldraw/css/tailwind_internal.h"

namespace htmldraw::css::tailwind {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Scans in table order and returns a copy of the first exact match, so the result doesn't depend
// on the table. A miss gives nullopt, which callers pass on as "the theme has no such key". The
// tables are short enough that a linear scan does.
std::optional<std::string> find(std::span<const Pair> table, std::string_view key) {
  for (const auto& [k, v] : table) {
    if (k == key) return std::string(v);
  }
  return std::nullopt;
}

// Reads the whole of s as a decimal integer. A leading minus is accepted and so are leading zeros,
// so "-5" gives -5 and "007" gives 7; fraction() and counted() add their own range checks.
std::optional<int> whole_number(std::string_view s) {
  int n = 0;
  // Four characters hold at most 9999, so the products and comparisons made with the result stay
  // far from overflow.
  if (s.empty() || s.size() > 4) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // Requires every character to be used: for "12px" the parse stops at the p, end falls short, and
  // the key is refused instead of being read as 12.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// Tailwind prints fractions as percentages with six decimals, trailing zeros dropped.
std::string trimmed(double value, int decimals) {
  // Rounds to the given number of decimals first, so the loop below has only padding zeros to
  // remove.
  std::string s = fmt::format("{:.{}f}", value, decimals);
  // Zeros may be dropped only behind a decimal point. Without this test a text such as "100",
  // printed with no decimals, would shrink to "1".
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    // Removes a point left with no digits after it: 50 with six decimals goes from "50.000000" to
    // "50." and then to "50".
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

// 0, px, 0.5 … 96: quarters of a rem.
std::optional<std::string> spacing(std::string_view key) {
  // The closed list of keys on the scale. Between the steps there are gaps: "13" would compute to
  // a fine length but is not a theme key, so it has to be refused.
  static constexpr std::array<std::string_view, 35> kKeys = {
      "0",  "0.5", "1",  "1.5", "2",  "2.5", "3",  "3.5", "4",  "5",  "6",  "7",
      "8",  "9",   "10", "11",  "12", "14",  "16", "20",  "24", "28", "32", "36",
      "40", "44",  "48", "52",  "56", "60",  "64", "72",  "80", "96", "px"};
  bool listed = false;
  // Parsed as listed |= (k == key), so one match anywhere in the list leaves the flag set.
  for (std::string_view k : kKeys) listed |= k == key;
  if (!listed) return std::nullopt;
  if (key == "px") return "1px";
  // Keeps its unit because the value may end up as a factor in calc(), as it does for space-x and
  // space-y. A bare 0 there would make the product a number instead of a length.
  if (key == "0") return "0px";
  double n = 0;
  // The result code can go unchecked: past the list and the two words above, only well-formed
  // numbers are left.
  std::from_chars(key.data(), key.data() + key.size(), n);
  // The listed keys are multiples of one half, so a quarter of them is a multiple of 0.125 and
  // three decimals hold it exactly. "2.5" gives 0.625rem, "96" gives 24rem.
  return trimmed(n / 4, 3) + "rem";
}

// "a/b" with b among the denominators and 0 < a < b.
std::optional<std::string> fraction(std::string_view key, std::span<const int> denominators) {
  // Splits at the first slash. In "1/2/3" the second half is then "2/3", which whole_number()
  // refuses.
  auto slash = key.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto a = whole_number(key.substr(0, slash));
  auto b = whole_number(key.substr(slash + 1));
  // Zero, negative and whole-or-larger fractions are refused, so "2/2" is no key; the full size
  // has its own word, "full".
  if (!a || !b || *a <= 0 || *a >= *b) return std::nullopt;
  bool listed = false;
  for (int d : denominators) listed |= d == *b;
  // The denominator must be listed as written, without reducing: "2/4" passes with kQuarters and
  // gives 50%, while "1/5" does not.
  if (!listed) return std::nullopt;
  // The 100.0 forces floating-point division; integers would cut 1/3 down to 33. With six decimals
  // "1/3" becomes 33.333333% and "2/3" becomes 66.666667%.
  return trimmed(100.0 * *a / *b, 6) + "%";
}

// Denominators for inset and translate. The three lists differ by scale, so "1/6" is a height but
// not an inset.
constexpr std::array kQuarters = {2, 3, 4};
constexpr std::array kSixths = {2, 3, 4, 5, 6};
// For width, size and flex-basis. Twelve follows six directly, so "5/12" is a key and "5/8" is
// not.
constexpr std::array kTwelfths = {2, 3, 4, 5, 6, 12};

// Short words for the intrinsic sizing keywords, shared by the width, height, size, minimum and
// maximum scales in sizing().
constexpr std::array<Pair, 3> kContentSizes = {
    {{"min", "min-content"}, {"max", "max-content"}, {"fit", "fit-content"}}};
// Separate from the heights because "screen" means 100vw on one axis and 100vh on the other.
constexpr std::array<Pair, 4> kViewportWidths = {
    {{"screen", "100vw"}, {"svw", "100svw"}, {"lvw", "100lvw"}, {"dvw", "100dvw"}}};
constexpr std::array<Pair, 4> kViewportHeights = {
    {{"screen", "100vh"}, {"svh", "100svh"}, {"lvh", "100lvh"}, {"dvh", "100dvh"}}};
// Words that apply to max-width alone. They share no key with the spacing, "full" and content-size
// lookups tried before them, so the order of those lookups doesn't change a result.
constexpr std::array<Pair, 18> kMaxWidths = {{{"none", "none"},
                                              {"xs", "20rem"},
                                              {"sm", "24rem"},
                                              {"md", "28rem"},
                                              {"lg", "32rem"},
                                              {"xl", "36rem"},
                                              {"2xl", "42rem"},
                                              {"3xl", "48rem"},
                                              {"4xl", "56rem"},
                                              {"5xl", "64rem"},
                                              {"6xl", "72rem"},
                                              {"7xl", "80rem"},
                                              {"prose", "65ch"},
                                              {"screen-sm", "640px"},
                                              {"screen-md", "768px"},
                                              {"screen-lg", "1024px"},
                                              {"screen-xl", "1280px"},
                                              {"screen-2xl", "1536px"}}};

// The first of the lookups that knows the key.
template <typename... Lookups>
std::optional<std::string> first(Lookups&&... lookups) {
  // The comma fold runs from left to right, and the conditional calls a lookup only while out is
  // still empty. The earliest hit therefore wins and later lookups are skipped; if none hits, out
  // stays nullopt.
  std::optional<std::string> out;
  ((out = out ? out : lookups()), ...);
  return out;
}

// Builds each scale from small lookups that first() calls in turn. The factories below return
// callables instead of results, so no table is searched before its turn comes.
std::optional<std::string> sizing(Scale scale, std::string_view key) {
  auto sp = [&] { return spacing(key); };
  auto word = [&](std::string_view k, std::string_view v) {
    // Captures by copy because k and v are parameters of the outer lambda, which has returned by
    // the time first() runs this one. References to them would dangle.
    return [=]() -> std::optional<std::string> {
      if (key == k) return std::string(v);
      return std::nullopt;
    };
  };
  // The span is copied into the inner lambda for the same reason; it points at the constexpr
  // tables, which live as long as the program.
  auto table = [&](std::span<const Pair> t) { return [=] { return find(t, key); }; };
  auto frac = [&](std::span<const int> d) { return [=] { return fraction(key, d); }; };
  switch (scale) {
    case Scale::spacing:
      return spacing(key);
    case Scale::margin:
      return first(sp, word("auto", "auto"));
    case Scale::inset:
      return first(sp, word("auto", "auto"), frac(kQuarters), word("full", "100%"));
    // Unlike inset there is no "auto" here, since translate() has no such value in CSS.
    case Scale::translate:
      return first(sp, frac(kQuarters), word("full", "100%"));
    case Scale::width:
      return first(sp, word("auto", "auto"), frac(kTwelfths), word("full", "100%"), table(kViewportWidths),
                   table(kContentSizes));
    case Scale::height:
      return first(sp, word("auto", "auto"), frac(kSixths), word("full", "100%"), table(kViewportHeights),
                   table(kContentSizes));
    // No viewport words here: the one value goes to width and height alike, and "screen" has a
    // different meaning for each.
    case Scale::size:
      return first(sp, word("auto", "auto"), frac(kTwelfths), word("full", "100%"), table(kContentSizes));
    case Scale::flex_basis:
      return first(sp, word("auto", "auto"), frac(kTwelfths), word("full", "100%"));
    case Scale::min_width:
      return first(sp, word("full", "100%"), table(kContentSizes));
    // "none" needs no word of its own because kMaxWidths holds it; max_height, which has no such
    // table, lists it directly.
    case Scale::max_width:
      return first(sp, word("full", "100%"), table(kContentSizes), table(kMaxWidths));
    case Scale::min_height:
      return first(sp, word("full", "100%"), table(kViewportHeights), table(kContentSizes));
    case Scale::max_height:
      return first(sp, word("none", "none"), word("full", "100%"), table(kViewportHeights),
                   table(kContentSizes));
    // Reached for a scale that neither this switch nor the one in theme_value() handles. The
    // caller then sees an unknown key.
    default:
      return std::nullopt;
  }
}

// A whole number in [low, high] as itself.
std::optional<std::string> counted(std::string_view key, int low, int high) {
  // Both bounds are inclusive. Comparing the printed number with the key refuses other spellings
  // of the same value: "03" parses as 3 but prints as "3", and "-0" prints as "0".
  auto n = whole_number(key);
  if (!n || *n < low || *n > high || std::to_string(*n) != key) return std::nullopt;
  return std::string(key);
}

// Steps of ten only; "auto" is handled in theme_value() before this table is searched.
constexpr std::array<Pair, 6> kZIndex = {
    {{"0", "0"}, {"10", "10"}, {"20", "20"}, {"30", "30"}, {"40", "40"}, {"50", "50"}}};
// Values far outside the numbered range 1 to 12, so that "first" and "last" sort before and after
// numbered items; "none" is the CSS initial value 0.
constexpr std::array<Pair, 3> kOrderWords = {{{"first", "-9999"}, {"last", "9999"}, {"none", "0"}}};
// "fr" is spelled with a minimum of 0 because a plain 1fr has an automatic minimum, which keeps a
// track from shrinking below its content.
constexpr std::array<Pair, 4> kGridAuto = {
    {{"auto", "auto"}, {"min", "min-content"}, {"max", "max-content"}, {"fr", "minmax(0, 1fr)"}}};
constexpr std::array<Pair, 4> kFlex = {
    {{"1", "1 1 0%"}, {"auto", "1 1 auto"}, {"initial", "0 1 auto"}, {"none", "none"}}};
// "DEFAULT" is the key that try_utility() looks up when nothing follows the root, so a bare "grow"
// gives 1 and "grow-0" gives 0.
constexpr std::array<Pair, 2> kGrowShrink = {{{"0", "0"}, {"DEFAULT", "1"}}};
constexpr std::array<Pair, 3> kAspect = {{{"auto", "auto"}, {"square", "1 / 1"}, {"video", "16 / 9"}}};
// The faces ship Inter and JetBrains Mono: the sans and mono families are those.
constexpr std::array<Pair, 3> kFontFamily = {
    {{"sans", "Inter, sans-serif"},
     {"serif", R"(ui-serif, Georgia, Cambria, "Times New Roman", Times, serif)"},
     {"mono", R"("JetBrains Mono", monospace)"}}};
// The same word can stand in several tables with unrelated values: "normal" is 400 here, 0em as
// letter spacing and 1.5 as line height. Keep the tables apart.
constexpr std::array<Pair, 9> kFontWeight = {{{"thin", "100"},
                                              {"extralight", "200"},
                                              {"light", "300"},
                                              {"normal", "400"},
                                              {"medium", "500"},
                                              {"semibold", "600"},
                                              {"bold", "700"},
                                              {"extrabold", "800"},
                                              {"black", "900"}}};
constexpr std::array<Pair, 6> kLetterSpacing = {{{"tighter", "-0.05em"},
                                                 {"tight", "-0.025em"},
                                                 {"normal", "0em"},
                                                 {"wide", "0.025em"},
                                                 {"wider", "0.05em"},
                                                 {"widest", "0.1em"}}};
constexpr std::array<Pair, 14> kLineHeight = {{{"3", ".75rem"},
                                               {"4", "1rem"},
                                               {"5", "1.25rem"},
                                               {"6", "1.5rem"},
                                               {"7", "1.75rem"},
                                               {"8", "2rem"},
                                               {"9", "2.25rem"},
                                               {"10", "2.5rem"},
                                               {"none", "1"},
                                               {"tight", "1.25"},
                                               {"snug", "1.375"},
                                               {"normal", "1.5"},
                                               {"relaxed", "1.625"},
                                               {"loose", "2"}}};
// There is no key "1" because the bare root already stands for 1px through "DEFAULT".
constexpr std::array<Pair, 5> kBorderWidth = {
    {{"0", "0px"}, {"2", "2px"}, {"4", "4px"}, {"8", "8px"}, {"DEFAULT", "1px"}}};
constexpr std::array<Pair, 9> kBorderRadius = {{{"none", "0px"},
                                                {"sm", "0.125rem"},
                                                {"DEFAULT", "0.25rem"},
                                                {"md", "0.375rem"},
                                                {"lg", "0.5rem"},
                                                {"xl", "0.75rem"},
                                                {"2xl", "1rem"},
                                                {"3xl", "1.5rem"},
                                                {"full", "9999px"}}};
// Zero carries a unit because the ring width is added to another length inside calc(), where a
// unitless 0 would make the expression invalid.
constexpr std::array<Pair, 6> kRingWidth = {
    {{"0", "0px"}, {"1", "1px"}, {"2", "2px"}, {"4", "4px"}, {"8", "8px"}, {"DEFAULT", "3px"}}};
// Has no "DEFAULT", so a bare "ring-offset" finds no width.
constexpr std::array<Pair, 5> kRingOffsetWidth = {
    {{"0", "0px"}, {"1", "1px"}, {"2", "2px"}, {"4", "4px"}, {"8", "8px"}}};
// Also read by the skew scale, which filters out the three largest angles. An angle added here
// becomes a skew key as well unless it is excluded there.
constexpr std::array<Pair, 9> kRotate = {{{"0", "0deg"},
                                          {"1", "1deg"},
                                          {"2", "2deg"},
                                          {"3", "3deg"},
                                          {"6", "6deg"},
                                          {"12", "12deg"},
                                          {"45", "45deg"},
                                          {"90", "90deg"},
                                          {"180", "180deg"}}};
// Keys are percentages and values are plain factors, so "105" gives 1.05.
constexpr std::array<Pair, 10> kScale = {{{"0", "0"},
                                          {"50", ".5"},
                                          {"75", ".75"},
                                          {"90", ".9"},
                                          {"95", ".95"},
                                          {"100", "1"},
                                          {"105", "1.05"},
                                          {"110", "1.1"},
                                          {"125", "1.25"},
                                          {"150", "1.5"}}};
constexpr std::array<Pair, 9> kTransformOrigin = {{{"center", "center"},
                                                   {"top", "top"},
                                                   {"top-right", "top right"},
                                                   {"right", "right"},
                                                   {"bottom-right", "bottom right"},
                                                   {"bottom", "bottom"},
                                                   {"bottom-left", "bottom left"},
                                                   {"left", "left"},
                                                   {"top-left", "top left"}}};
// The horizontal side comes first in these keys ("left-top"), whereas kTransformOrigin puts the
// vertical side first ("top-left"). The two tables can't stand in for each other.
constexpr std::array<Pair, 9> kPosition = {{{"bottom", "bottom"},
                                            {"center", "center"},
                                            {"left", "left"},
                                            {"left-bottom", "left bottom"},
                                            {"left-top", "left top"},
                                            {"right", "right"},
                                            {"right-bottom", "right bottom"},
                                            {"right-top", "right top"},
                                            {"top", "top"}}};
// The direction is fixed here, but the colours come in through --tw-gradient-stops, which the from
// and via utilities set on the same element.
constexpr std::array<Pair, 9> kBackgroundImage = {
    {{"none", "none"},
     {"gradient-to-t", "linear-gradient(to top, var(--tw-gradient-stops))"},
     {"gradient-to-tr", "linear-gradient(to top right, var(--tw-gradient-stops))"},
     {"gradient-to-r", "linear-gradient(to right, var(--tw-gradient-stops))"},
     {"gradient-to-br", "linear-gradient(to bottom right, var(--tw-gradient-stops))"},
     {"gradient-to-b", "linear-gradient(to bottom, var(--tw-gradient-stops))"},
     {"gradient-to-bl", "linear-gradient(to bottom left, var(--tw-gradient-stops))"},
     {"gradient-to-l", "linear-gradient(to left, var(--tw-gradient-stops))"},
     {"gradient-to-tl", "linear-gradient(to top left, var(--tw-gradient-stops))"}}};
constexpr std::array<Pair, 3> kBackgroundSize = {
    {{"auto", "auto"}, {"cover", "cover"}, {"contain", "contain"}}};
// These texts are taken apart again by colored_shadow(), which splits at commas and spaces outside
// parentheses. "none" is no shadow list, and make() handles it separately.
constexpr std::array<Pair, 8> kBoxShadow = {
    {{"sm", "0 1px 2px 0 rgb(0 0 0 / 0.05)"},
     {"DEFAULT", "0 1px 3px 0 rgb(0 0 0 / 0.1), 0 1px 2px -1px rgb(0 0 0 / 0.1)"},
     {"md", "0 4px 6px -1px rgb(0 0 0 / 0.1), 0 2px 4px -2px rgb(0 0 0 / 0.1)"},
     {"lg", "0 10px 15px -3px rgb(0 0 0 / 0.1), 0 4px 6px -4px rgb(0 0 0 / 0.1)"},
     {"xl", "0 20px 25px -5px rgb(0 0 0 / 0.1), 0 8px 10px -6px rgb(0 0 0 / 0.1)"},
     {"2xl", "0 25px 50px -12px rgb(0 0 0 / 0.25)"},
     {"inner", "inset 0 2px 4px 0 rgb(0 0 0 / 0.05)"},
     {"none", "none"}}};

}  // namespace

// Answers for one scale what a theme key stands for, as CSS text. Nullopt isn't an error:
// make_valued() goes on to the next utility with the same root.
std::optional<std::string> theme_value(Scale scale, std::string_view key) {
  switch (scale) {
    case Scale::z_index:
      // The explicit optional gives both arms of the conditional one type.
      return key == "auto" ? std::optional<std::string>("auto") : find(kZIndex, key);
    case Scale::order:
      // Numbers 1 to 12 stand for themselves; or_else searches the words only when the number was
      // refused.
      return counted(key, 1, 12).or_else([&] { return find(kOrderWords, key); });
    case Scale::grid_template:
      if (key == "none" || key == "subgrid") return std::string(key);
      // "3" gives repeat(3, minmax(0, 1fr)): equal tracks that can shrink below their content.
      if (auto n = counted(key, 1, 12)) return fmt::format("repeat({}, minmax(0, 1fr))", *n);
      return std::nullopt;
    case Scale::grid_span:
      if (key == "auto") return "auto";
      if (key == "span-full") return "1 / -1";
      if (key.starts_with("span-")) {
        // 5 is the length of "span-". The argument {0} is used twice, so "span-3" gives "span 3 /
        // span 3".
        if (auto n = counted(key.substr(5), 1, 12)) return fmt::format("span {0} / span {0}", *n);
      }
      return std::nullopt;
    case Scale::grid_line:
      // Up to 13, one more than the tracks, because twelve columns are bounded by thirteen lines.
      return key == "auto" ? std::optional<std::string>("auto") : counted(key, 1, 13);
    case Scale::grid_auto:
      return find(kGridAuto, key);
    case Scale::flex:
      return find(kFlex, key);
    case Scale::grow_shrink:
      return find(kGrowShrink, key);
    case Scale::line_clamp:
      return counted(key, 1, 6);
    case Scale::aspect_ratio:
      return find(kAspect, key);
    case Scale::font_family:
      return find(kFontFamily, key);
    case Scale::font_weight:
      return find(kFontWeight, key);
    case Scale::letter_spacing:
      return find(kLetterSpacing, key);
    case Scale::line_height:
      return find(kLineHeight, key);
    case Scale::opacity:
      // Only multiples of five are keys. counted() has already limited the text to 0 to 100, so
      // stoi can't throw. "5" gives 0.05, "50" gives 0.5 and "100" gives 1.
      if (auto n = counted(key, 0, 100); n && std::stoi(*n) % 5 == 0)
        return trimmed(std::stoi(*n) / 100.0, 2);
      return std::nullopt;
    case Scale::border_width:
      return find(kBorderWidth, key);
    case Scale::border_radius:
      return find(kBorderRadius, key);
    case Scale::ring_width:
      return find(kRingWidth, key);
    case Scale::ring_offset_width:
      return find(kRingOffsetWidth, key);
    case Scale::rotate:
      return find(kRotate, key);
    case Scale::skew:
      // Leaves 0, 1, 2, 3, 6 and 12 degrees from the rotation table.
      return key == "45" || key == "90" || key == "180" ? std::nullopt : find(kRotate, key);
    case Scale::scale:
      return find(kScale, key);
    case Scale::transform_origin:
      return find(kTransformOrigin, key);
    case Scale::position:
      return find(kPosition, key);
    case Scale::background_image:
      return find(kBackgroundImage, key);
    case Scale::background_size:
      return find(kBackgroundSize, key);
    case Scale::gradient_position:
      // A key that ends with the percent sign is at least one character long, so size() - 1 can't
      // wrap. A lone "%" leaves an empty number, which counted() refuses. The sign is kept in the
      // result.
      if (key.ends_with('%')) {
        if (auto n = counted(key.substr(0, key.size() - 1), 0, 100); n && std::stoi(*n) % 5 == 0) {
          return std::string(key);
        }
      }
      return std::nullopt;
    case Scale::box_shadow:
      return find(kBoxShadow, key);
    default:
      // Scales not handled above are the ones built on spacing, fractions and size words.
      return sizing(scale, key);
  }
}

// Gives the size together with its line height. try_utility() calls this to check the key and
// make() calls it again for the pair. From "5xl" up the line height is the factor 1, so it equals
// the font size.
std::optional<FontSize> theme_font_size(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, FontSize>, 13> kSizes = {{
      {"xs", {"0.75rem", "1rem"}},
      {"sm", {"0.875rem", "1.25rem"}},
      {"base", {"1rem", "1.5rem"}},
      {"lg", {"1.125rem", "1.75rem"}},
      {"xl", {"1.25rem", "1.75rem"}},
      {"2xl", {"1.5rem", "2rem"}},
      {"3xl", {"1.875rem", "2.25rem"}},
      {"4xl", {"2.25rem", "2.5rem"}},
      {"5xl", {"3rem", "1"}},
      {"6xl", {"3.75rem", "1"}},
      {"7xl", {"4.5rem", "1"}},
      {"8xl", {"6rem", "1"}},
      {"9xl", {"8rem", "1"}},
  }};
  for (const auto& [k, v] : kSizes) {
    if (k == key) return v;
  }
  return std::nullopt;
}

}  // namespace htmldraw::css::tailwind
