// The property table and the value grammars of every longhand, and shorthand expansion.
#include "htmldraw/css/properties.h"

#include "htmldraw/css/drawn.h"
#include "htmldraw/css/keywords.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_map>

namespace htmldraw::css {
namespace {

using Keywords = std::span<const std::string_view>;
using P = PropertyId;

// The keyword lists of keywords.h, whose enums the computed style holds.
namespace K = keyword;
// These are references, not copies. An entry's index equals the enumerator's index, so
// Value::keyword can be set either by a search through the list or by K::index_of. parse_longhand
// also recognises the alignment properties by the address of kAlign's data, which a copied array
// would change.
constexpr auto& kDisplay = K::Display_texts;
constexpr auto& kPosition = K::Position_texts;
constexpr auto& kBoxSizing = K::BoxSizing_texts;
constexpr auto& kBorderStyle = K::BorderStyle_texts;
constexpr auto& kFlexDirection = K::FlexDirection_texts;
constexpr auto& kFlexWrap = K::FlexWrap_texts;
constexpr auto& kAlign = K::Align_texts;
constexpr auto& kFontStyle = K::FontStyle_texts;
constexpr auto& kFontVariantCaps = K::FontVariantCaps_texts;
constexpr auto& kFontVariantAlternates = K::FontVariantAlternates_texts;
constexpr auto& kDirection = K::Direction_texts;
constexpr auto& kTextAlign = K::TextAlign_texts;
constexpr auto& kTextTransform = K::TextTransform_texts;
constexpr auto& kWhiteSpace = K::WhiteSpace_texts;
constexpr auto& kOverflow = K::Overflow_texts;
constexpr auto& kFloat = K::FloatSide_texts;
constexpr auto& kClear = K::Clear_texts;
constexpr auto& kVisibility = K::Visibility_texts;
constexpr auto& kTextOverflow = K::TextOverflow_texts;
constexpr auto& kBoxDecorationBreak = K::BoxDecorationBreak_texts;
constexpr auto& kWordBreak = K::WordBreak_texts;
constexpr auto& kOverflowWrap = K::OverflowWrap_texts;
constexpr auto& kHyphens = K::Hyphens_texts;
constexpr auto& kVerticalAlign = K::VerticalAlign_texts;
constexpr auto& kObjectFit = K::ObjectFit_texts;
constexpr auto& kSize = K::Size_texts;
constexpr auto& kDecorationStyle = K::DecorationStyle_texts;
constexpr auto& kBoxOrient = K::BoxOrient_texts;
constexpr auto& kUnderlinePosition = K::UnderlinePosition_texts;
constexpr auto& kSkipInk = K::SkipInk_texts;
constexpr auto& kTextAlignLast = K::TextAlignLast_texts;
// Words outside the shared enums get small local lists, and Value::keyword is again the index: for
// text-decoration-thickness 0 is auto and 1 is from-font. Reordering the entries changes the
// meaning of values already interpreted by index.
constexpr std::string_view kThickness[] = {"auto", "from-font"};
constexpr std::string_view kAuto[] = {"auto"};
constexpr std::string_view kNormal[] = {"normal"};
constexpr std::string_view kNone[] = {"none"};
constexpr auto& kBorderWidth = K::BorderWidth_texts;
constexpr auto& kFontSize = K::FontSize_texts;
constexpr auto& kFontWeight = K::FontWeight_texts;
constexpr auto& kListStylePosition = K::ListStylePosition_texts;
constexpr auto& kBorderCollapse = K::BorderCollapse_texts;
constexpr auto& kTableLayout = K::TableLayout_texts;
constexpr auto& kEmptyCells = K::EmptyCells_texts;
constexpr auto& kCaptionSide = K::CaptionSide_texts;
constexpr auto& kColumnFill = K::ColumnFill_texts;
constexpr auto& kColumnSpan = K::ColumnSpan_texts;
constexpr auto& kBreakInside = K::BreakInside_texts;
constexpr auto& kBreakBetween = K::BreakBetween_texts;

// Selects the branch of parse_longhand that reads a property's value, and with it the member of
// Value that holds the result: keyword, numbers, color, strings, flags or typed. A new enumerator
// needs its own case there, or values reach the final return and are refused.
enum class Grammar : std::uint8_t {
  keyword,  // one keyword
  numeric,  // a keyword or a numeric value (`accept`, maybe also `accept2`)
  color,
  font_family,
  radius,   // one or two length-percentages
  spacing,  // one or two lengths
  aspect_ratio,
  font_variant_numeric,
  text_decoration_line,
  color_scheme,
  svg_text,  // an SVG paint property: its value as text (Value::strings[0]), read by the SVG renderer
  typed,     // a structured value: Value::typed (grid, transform, filter, backgrounds, shadows, …)
};

// Which keywords of a list a property allows, as bits by enumerator.
template <class E, class... More>
constexpr std::uint32_t bits(E first, More... more) {
  // Sets one bit per enumerator, at the enumerator's index. An index of 3 gives 1u << 3, or 8, and
  // the fold ORs the rest together, ending in 0u so that a single argument also compiles. Indices
  // must stay below 32, the width of the mask.
  return (1u << K::index_of(first)) | ((1u << K::index_of(more)) | ... | 0u);
}
// The same bit from a plain index, for testing a Value::keyword that has already been found
// against a mask. The index must be 0 to 31, so a -1 from find_keyword has to be ruled out first.
constexpr std::uint32_t bit(int i) { return 1u << i; }

using S = K::Size;
// The sizing properties share one keyword list, and these masks cut it down for each group. Width
// and height take auto but not none.
constexpr std::uint32_t kWidthKeywords =
    bits(S::auto_, S::min_content, S::max_content, S::fit_content, S::stretch);
// Maximum sizes use none for "no limit" where the other sizes use auto, so auto is refused here.
constexpr std::uint32_t kMaxKeywords = bits(S::none, S::min_content, S::max_content, S::fit_content);
// flex-basis is the one sizing property whose mask has content.
constexpr std::uint32_t kBasisKeywords =
    bits(S::auto_, S::content, S::min_content, S::max_content, S::fit_content);

using A = K::Align;
// One Align list serves the six alignment properties, so the masks carry the differences.
// Distribution words such as space-between belong to the two content properties, and left and
// right to the justify ones.
constexpr std::uint32_t kJustifyContent =
    bits(A::normal, A::stretch, A::flex_start, A::flex_end, A::start, A::end, A::left, A::right, A::center,
         A::space_between, A::space_around, A::space_evenly);
// This is the base for the item and self masks below, so a word added here also becomes valid for
// align-self, justify-items and justify-self.
constexpr std::uint32_t kAlignItems =
    bits(A::normal, A::stretch, A::flex_start, A::flex_end, A::start, A::end, A::self_start, A::self_end,
         A::center, A::baseline, A::last_baseline);
constexpr std::uint32_t kAlignSelf = kAlignItems | bits(A::auto_);
constexpr std::uint32_t kAlignContent =
    bits(A::normal, A::stretch, A::flex_start, A::flex_end, A::start, A::end, A::center, A::baseline,
         A::last_baseline, A::space_between, A::space_around, A::space_evenly);
// The left bit does more than admit the word: parse_align also uses its presence to decide whether
// a lone "legacy" is accepted.
constexpr std::uint32_t kJustifyItems = kAlignItems | bits(A::left, A::right);
constexpr std::uint32_t kJustifySelf = kJustifyItems | bits(A::auto_);

// One row of the property table. `keywords` gives the meaning of Value::keyword as an index,
// `accept` must be set whenever the grammar is numeric because parse_numeric_grammar dereferences
// it, and `accept2` is a second numeric type tried when the first fails. The defaults describe a
// non-inherited keyword property with every word allowed.
struct Spec {
  std::string_view name;
  bool inherited = false;
  Grammar grammar = Grammar::keyword;
  Keywords keywords{};
  std::optional<Accept> accept{};
  std::optional<Accept> accept2{};
  bool non_negative = false;
  // Bit i permits keywords[i]. The default permits every word of a list with up to 32 entries; a
  // longer list would need a wider type, since both the mask and the shift in find_keyword are 32
  // bits.
  std::uint32_t keyword_mask = 0xffffffffu;  // which keywords are allowed
};

// The builders below fill Spec by position, so a field added or moved in Spec must be matched in
// each of them and in the rows that spell Spec out.
constexpr Spec kw(std::string_view name, Keywords k, bool inherited = false,
                  std::uint32_t mask = 0xffffffffu) {
  return Spec{name, inherited, Grammar::keyword, k, {}, {}, false, mask};
}
// Covers properties with a single numeric type. The two rows that need a second one, line-height
// and tab-size, build their Spec directly to set accept2.
constexpr Spec num(std::string_view name, Keywords k, Accept a, bool non_negative, bool inherited = false,
                   std::uint32_t mask = 0xffffffffu) {
  return Spec{name, inherited, Grammar::numeric, k, a, {}, non_negative, mask};
}
// Such a row holds no keywords or numeric types; what is valid is decided entirely by the parser
// that parse_longhand chooses for the grammar.
constexpr Spec other(std::string_view name, Grammar g, bool inherited = false) {
  return Spec{name, inherited, g, {}, {}, {}, false, 0xffffffffu};
}
// A property declared this way also needs a case in parse_typed. Without one it reaches the
// default there and every value except the CSS-wide keywords is refused.
constexpr Spec typed(std::string_view name, bool inherited = false) {
  return other(name, Grammar::typed, inherited);
}

constexpr Accept LP = Accept::length_percent;
constexpr Accept LEN = Accept::length;

// In PropertyId order.
const std::array<Spec, kPropertyCount> kSpecs = {{
    kw("display", kDisplay),
    kw("position", kPosition),
    kw("box-sizing", kBoxSizing),
    num("width", kSize, LP, true, false, kWidthKeywords),
    num("height", kSize, LP, true, false, kWidthKeywords),
    num("min-width", kSize, LP, true, false, kWidthKeywords),
    num("min-height", kSize, LP, true, false, kWidthKeywords),
    num("max-width", kSize, LP, true, false, kMaxKeywords),
    num("max-height", kSize, LP, true, false, kMaxKeywords),
    num("margin-top", kAuto, LP, false),
    num("margin-right", kAuto, LP, false),
    num("margin-bottom", kAuto, LP, false),
    num("margin-left", kAuto, LP, false),
    num("padding-top", {}, LP, true),
    num("padding-right", {}, LP, true),
    num("padding-bottom", {}, LP, true),
    num("padding-left", {}, LP, true),
    num("border-top-width", kBorderWidth, LEN, true),
    num("border-right-width", kBorderWidth, LEN, true),
    num("border-bottom-width", kBorderWidth, LEN, true),
    num("border-left-width", kBorderWidth, LEN, true),
    kw("border-top-style", kBorderStyle),
    kw("border-right-style", kBorderStyle),
    kw("border-bottom-style", kBorderStyle),
    kw("border-left-style", kBorderStyle),
    other("border-top-color", Grammar::color),
    other("border-right-color", Grammar::color),
    other("border-bottom-color", Grammar::color),
    other("border-left-color", Grammar::color),
    other("border-top-left-radius", Grammar::radius),
    other("border-top-right-radius", Grammar::radius),
    other("border-bottom-right-radius", Grammar::radius),
    other("border-bottom-left-radius", Grammar::radius),
    num("top", kAuto, LP, false),
    num("right", kAuto, LP, false),
    num("bottom", kAuto, LP, false),
    num("left", kAuto, LP, false),
    num("z-index", kAuto, Accept::integer, false),
    kw("overflow-x", kOverflow),
    kw("overflow-y", kOverflow),
    kw("float", kFloat),
    kw("clear", kClear),
    other("aspect-ratio", Grammar::aspect_ratio),
    kw("object-fit", kObjectFit),
    kw("flex-direction", kFlexDirection),
    kw("flex-wrap", kFlexWrap),
    num("flex-grow", {}, Accept::number, true),
    num("flex-shrink", {}, Accept::number, true),
    num("flex-basis", kSize, LP, true, false, kBasisKeywords),
    kw("justify-content", kAlign, false, kJustifyContent),
    kw("align-items", kAlign, false, kAlignItems),
    kw("align-self", kAlign, false, kAlignSelf),
    kw("align-content", kAlign, false, kAlignContent),
    kw("justify-items", kAlign, false, kJustifyItems),
    kw("justify-self", kAlign, false, kJustifySelf),
    num("row-gap", kNormal, LP, true),
    num("column-gap", kNormal, LP, true),
    num("order", {}, Accept::integer, false),
    other("font-family", Grammar::font_family, true),
    num("font-size", kFontSize, LP, true, true),
    num("font-weight", kFontWeight, Accept::number, true, true),
    kw("font-style", kFontStyle, true),
    other("font-variant-numeric", Grammar::font_variant_numeric, true),
    typed("font-variant-ligatures", true),
    kw("font-variant-caps", kFontVariantCaps, true),
    kw("font-variant-alternates", kFontVariantAlternates, true),
    typed("font-feature-settings", true),
    Spec{"line-height", true, Grammar::numeric, kNormal, Accept::number, LP, true},
    num("letter-spacing", kNormal, LEN, false, true),
    num("word-spacing", kNormal, LP, false, true),
    kw("text-align", kTextAlign, true),
    kw("text-transform", kTextTransform, true),
    kw("white-space", kWhiteSpace, true),
    kw("word-break", kWordBreak, true),
    kw("overflow-wrap", kOverflowWrap, true),
    Spec{"tab-size", true, Grammar::numeric, {}, Accept::number, LEN, true},
    kw("hyphens", kHyphens, true),
    num("text-indent", {}, LP, false, true),
    other("color", Grammar::color, true),
    kw("visibility", kVisibility, true),
    kw("text-overflow", kTextOverflow),
    kw("box-decoration-break", kBoxDecorationBreak),
    other("text-decoration-line", Grammar::text_decoration_line),
    other("text-decoration-color", Grammar::color),
    kw("text-decoration-style", kDecorationStyle),
    num("vertical-align", kVerticalAlign, LP, false),
    num("line-clamp", kNone, Accept::integer, true),
    kw("-webkit-box-orient", kBoxOrient),
    num("-webkit-line-clamp", kNone, Accept::integer, true),
    other("background-color", Grammar::color),
    num("opacity", {}, Accept::number_or_percent, false),
    typed("background-image"),
    typed("background-size"),
    typed("background-position"),
    typed("background-repeat"),
    typed("background-clip"),
    typed("background-origin"),
    typed("box-shadow"),
    typed("text-shadow", true),
    typed("transform"),
    typed("translate"),
    typed("rotate"),
    typed("scale"),
    typed("transform-origin"),
    kw("transform-box", K::TransformBox_texts),
    num("perspective", kNone, LEN, true),
    typed("perspective-origin"),
    kw("backface-visibility", K::BackfaceVisibility_texts),
    kw("transform-style", K::TransformStyle_texts),
    typed("filter"),
    typed("backdrop-filter"),
    typed("grid-template-columns"),
    typed("grid-template-rows"),
    typed("grid-template-areas"),
    typed("grid-auto-flow"),
    typed("grid-auto-columns"),
    typed("grid-auto-rows"),
    typed("grid-column-start"),
    typed("grid-column-end"),
    typed("grid-row-start"),
    typed("grid-row-end"),
    typed("object-position"),
    typed("content"),
    kw("direction", kDirection, true),
    typed("quotes", true),
    typed("counter-reset"),
    typed("counter-increment"),
    typed("counter-set"),
    typed("list-style-type", true),
    kw("list-style-position", kListStylePosition, true),
    kw("border-collapse", kBorderCollapse, true),
    other("border-spacing", Grammar::spacing, true),
    kw("table-layout", kTableLayout),
    kw("empty-cells", kEmptyCells, true),
    kw("caption-side", kCaptionSide, true),
    num("text-decoration-thickness", kThickness, LP, false),
    num("text-underline-offset", kAuto, LP, false, true),
    kw("text-underline-position", kUnderlinePosition, true),
    kw("text-decoration-skip-ink", kSkipInk, true),
    other("-webkit-text-fill-color", Grammar::color, true),
    num("-webkit-text-stroke-width", kBorderWidth, LEN, true, true),
    other("-webkit-text-stroke-color", Grammar::color, true),
    kw("text-align-last", kTextAlignLast, true),
    num("outline-width", kBorderWidth, LEN, true),
    kw("outline-style", kBorderStyle),
    other("outline-color", Grammar::color),
    num("outline-offset", {}, LEN, false),
    kw("mix-blend-mode", K::BlendMode_texts),
    kw("isolation", K::Isolation_texts),
    typed("background-blend-mode"),
    typed("clip-path"),
    typed("clip"),
    typed("mask-image"),
    typed("mask-mode"),
    typed("mask-repeat"),
    typed("mask-position"),
    typed("mask-size"),
    typed("mask-origin"),
    typed("mask-clip"),
    typed("mask-composite"),
    other("color-scheme", Grammar::color_scheme, true),
    other("fill", Grammar::svg_text),
    other("fill-opacity", Grammar::svg_text),
    other("stroke", Grammar::svg_text),
    other("stroke-width", Grammar::svg_text),
    other("stroke-dasharray", Grammar::svg_text),
    other("stroke-linecap", Grammar::svg_text),
    other("stroke-linejoin", Grammar::svg_text),
    other("stroke-opacity", Grammar::svg_text),
    other("stroke-dashoffset", Grammar::svg_text),
    other("stroke-miterlimit", Grammar::svg_text),
    other("fill-rule", Grammar::svg_text),
    other("stop-color", Grammar::svg_text),
    other("stop-opacity", Grammar::svg_text),
    num("column-count", kAuto, Accept::integer, true),
    num("column-width", kAuto, LEN, true),
    num("column-rule-width", kBorderWidth, LEN, true),
    kw("column-rule-style", kBorderStyle),
    other("column-rule-color", Grammar::color),
    kw("column-fill", kColumnFill),
    kw("column-span", kColumnSpan),
    kw("break-inside", kBreakInside),
    kw("break-before", kBreakBetween),
    kw("break-after", kBreakBetween),
}};

// The enumerator's value is the row number, so the table and PropertyId must list the properties
// in the same order. Two swapped rows still compile but give each property the other's name and
// grammar, and a forgotten row leaves a default Spec with an empty name at the end of the array.
const Spec& spec(PropertyId id) { return kSpecs[static_cast<std::size_t>(id)]; }

// Names that are other names for a longhand.
struct Alias {
  std::string_view name;
  PropertyId id;
};
// An alias shares its target's grammar and identity, so a value set under either name lands in the
// same longhand. The flow-relative names map to fixed sides, as in horizontal left-to-right text:
// margin-inline-start is margin-left whatever `direction` says. Prefixed names whose words differ
// from the standard ones, such as -webkit-mask-composite, can't be listed here and go through the
// shorthand table.
constexpr Alias kAliases[] = {
    {"word-wrap", P::overflow_wrap},
    {"grid-row-gap", P::row_gap},
    {"grid-column-gap", P::column_gap},
    {"margin-inline-start", P::margin_left},
    {"margin-inline-end", P::margin_right},
    {"margin-block-start", P::margin_top},
    {"margin-block-end", P::margin_bottom},
    {"padding-inline-start", P::padding_left},
    {"padding-inline-end", P::padding_right},
    {"padding-block-start", P::padding_top},
    {"padding-block-end", P::padding_bottom},
    {"inset-inline-start", P::left},
    {"inset-inline-end", P::right},
    {"inset-block-start", P::top},
    {"inset-block-end", P::bottom},
    {"inline-size", P::width},
    {"block-size", P::height},
    {"min-inline-size", P::min_width},
    {"min-block-size", P::min_height},
    {"max-inline-size", P::max_width},
    {"max-block-size", P::max_height},
    {"-webkit-text-decoration-line", P::text_decoration_line},
    {"-webkit-text-decoration-color", P::text_decoration_color},
    {"-webkit-text-decoration-style", P::text_decoration_style},
    {"-webkit-background-clip", P::background_clip},
    {"-webkit-transform", P::transform},
    {"-webkit-backface-visibility", P::backface_visibility},
    {"-webkit-perspective", P::perspective},
    {"-webkit-filter", P::filter},
    {"-webkit-backdrop-filter", P::backdrop_filter},
    {"-webkit-box-shadow", P::box_shadow},
    {"-webkit-clip-path", P::clip_path},
    {"-webkit-mask-image", P::mask_image},
    {"-webkit-mask-repeat", P::mask_repeat},
    {"-webkit-mask-position", P::mask_position},
    {"-webkit-mask-size", P::mask_size},
    {"-webkit-box-decoration-break", P::box_decoration_break},
    {"-webkit-column-count", P::column_count},
    {"-webkit-column-width", P::column_width},
    {"-webkit-column-gap", P::column_gap},
    {"-webkit-column-span", P::column_span},
    {"-webkit-column-rule-width", P::column_rule_width},
    {"-webkit-column-rule-style", P::column_rule_style},
    {"-webkit-column-rule-color", P::column_rule_color},
};

// Recognises the keywords that every property accepts. `wide` is written only on a match, so
// callers can pass the member of a fresh Value and carry on with that Value when the answer is
// false.
bool is_wide_keyword(const ComponentValue& v, Value::Wide& wide) {
  if (!v.is_token(TokenType::ident)) return false;
  const std::string& s = v.token.value;
  if (equals_ignoring_case(s, "inherit")) {
    wide = Value::Wide::inherit;
  } else if (equals_ignoring_case(s, "initial")) {
    wide = Value::Wide::initial;
  } else if (equals_ignoring_case(s, "unset") || equals_ignoring_case(s, "revert") ||
             equals_ignoring_case(s, "revert-layer")) {
    // revert and revert-layer are folded into unset, so later stages see three wide keywords and
    // not five.
    wide = Value::Wide::unset;
  } else {
    return false;
  }
  return true;
}

// Returns the index into the whole list, not a position among the allowed words, so the result can
// be compared with K::index_of. A word that exists but is masked out gives -1, like an unknown
// one: "none" for width fails although max-width accepts it from the same list.
int find_keyword(Keywords k, std::uint32_t mask, const ComponentValue& v) {
  if (!v.is_token(TokenType::ident)) return -1;
  for (std::size_t i = 0; i < k.size(); ++i) {
    if ((mask & (1u << i)) != 0 && equals_ignoring_case(k[i], v.token.value)) return static_cast<int>(i);
  }
  return -1;
}

// The value's components without white space.
std::optional<Value> parse_align(const Spec& s, std::span<const ComponentValue> value) {
  // words() yields pointers into `value`, so erasing from `w` below drops a prefix word from
  // consideration without touching the caller's components.
  auto w = words(value);
  // "safe" keeps an overflowing subject at the start edge; it is kept as flag 1.
  Value v;
  // The overflow prefix is removed first so that the checks below see the bare alignment. "safe
  // center" leaves flags at 1 and one word, center, for the keyword search.
  if (w.size() == 2 && (w[0]->token.is_ident("safe") || w[0]->token.is_ident("unsafe"))) {
    v.flags = w[0]->token.is_ident("safe") ? 1 : 0;
    w.erase(w.begin());
  }
  // Two-word baselines become one enumerator: "first baseline" equals plain baseline, and "last
  // baseline" is last_baseline. Setting the keyword directly bypasses find_keyword, so the mask
  // has to be tested here; justify-content, whose mask has no baseline, refuses both forms.
  if (w.size() == 2 && w[1]->token.is_ident("baseline")) {
    if (w[0]->token.is_ident("first")) {
      v.keyword = K::index_of(A::baseline);
    } else if (w[0]->token.is_ident("last")) {
      v.keyword = K::index_of(A::last_baseline);
    } else {
      return std::nullopt;
    }
    return (s.keyword_mask & bit(v.keyword)) != 0 ? std::optional(v) : std::nullopt;
  }
  // In a pair, legacy may stand on either side and is dropped, so "legacy left" and "left legacy"
  // both give left.
  if (w.size() == 2 && (w[0]->token.is_ident("legacy") || w[1]->token.is_ident("legacy"))) {
    w.erase(w[0]->token.is_ident("legacy") ? w.begin() : w.begin() + 1);
  }
  // The hyphenated last-baseline is the list's internal spelling and not a CSS keyword. Without
  // this test the search below could match it.
  if (w.size() != 1 || w[0]->token.is_ident("last-baseline")) return std::nullopt;
  v.keyword = find_keyword(s.keywords, s.keyword_mask, *w[0]);
  // A lone legacy has no enumerator, so the search above gives -1. Where the property's mask
  // includes left, it is stored as normal instead.
  if (w[0]->token.is_ident("legacy") && s.keywords.data() == kAlign && (s.keyword_mask & bits(A::left)))
    v.keyword = K::index_of(A::normal);
  if (v.keyword < 0) return std::nullopt;
  return v;
}

// Builds one string per comma-separated family. Unquoted identifiers are joined by single spaces,
// whatever white space stood between them: Times  New Roman, serif gives "Times New Roman" and
// "serif". A quoted name stands alone, so neither a second string nor an identifier may follow it
// before the comma.
std::optional<Value> parse_font_family(std::span<const ComponentValue> value) {
  Value v;
  std::string name;
  bool have = false, quoted = false;
  // Closes the current family. It fails when nothing was collected, which is how a leading comma,
  // a doubled comma and a trailing comma all make the value invalid.
  auto finish = [&]() -> bool {
    if (!have) return false;
    v.strings.push_back(name);
    name.clear();
    have = quoted = false;
    return true;
  };
  for (const ComponentValue& c : value) {
    if (c.is_whitespace()) continue;
    if (c.is_token(TokenType::comma)) {
      if (!finish()) return std::nullopt;
      continue;
    }
    if (c.is_token(TokenType::string)) {
      // `have` is set by strings and identifiers alike, so this refuses a string after either one.
      if (have) return std::nullopt;
      name = c.token.value;
      have = quoted = true;
      continue;
    }
    if (c.is_token(TokenType::ident)) {
      // An identifier may extend other identifiers but not a string, hence the test of `quoted`
      // and not of `have`.
      if (quoted) return std::nullopt;
      if (have) name += ' ';
      name += c.token.value;
      have = true;
      continue;
    }
    return std::nullopt;
  }
  if (!finish()) return std::nullopt;
  return v;
}

// Reads a set of keywords in any order into bits of Value::flags, for the three properties whose
// values are such sets. The property picks the table and also the word that stands for the empty
// set.
std::optional<Value> parse_flags(std::span<const ComponentValue> value, PropertyId id) {
  // `excludes` names the bits that can't be combined with this one. The relation must be entered
  // on both rows of a pair, because only the row of the later word is consulted.
  struct Flag {
    std::string_view name;
    std::uint32_t bit;
    std::uint32_t excludes;
  };
  using namespace numeric_flag;
  static constexpr Flag kNumeric[] = {{"lining-nums", lining, oldstyle},
                                      {"oldstyle-nums", oldstyle, lining},
                                      {"proportional-nums", proportional, tabular},
                                      {"tabular-nums", tabular, proportional},
                                      {"diagonal-fractions", diagonal, stacked},
                                      {"stacked-fractions", stacked, diagonal},
                                      {"ordinal", ordinal, 0},
                                      {"slashed-zero", slashed_zero, 0}};
  static constexpr Flag kDecoration[] = {{"underline", decoration_flag::underline, 0},
                                         {"overline", decoration_flag::overline, 0},
                                         {"line-through", decoration_flag::line_through, 0},
                                         {"blink", decoration_flag::blink, 0}};
  static constexpr Flag kScheme[] = {
      {"light", scheme_flag::light, 0}, {"dark", scheme_flag::dark, 0}, {"only", scheme_flag::only, 0}};
  std::span<const Flag> table = id == P::font_variant_numeric ? std::span<const Flag>(kNumeric)
                                : id == P::color_scheme       ? std::span<const Flag>(kScheme)
                                                              : std::span<const Flag>(kDecoration);
  // The word for "no flags" is accepted only when it stands alone. In a longer value it is looked
  // up in the table, isn't found, and makes the value invalid, as in "none underline".
  std::string_view empty = id == P::text_decoration_line ? "none" : "normal";
  auto w = words(value);
  Value v;
  v.flags = 0;
  if (w.size() == 1 && w[0]->token.is_ident(empty)) return v;
  if (w.empty()) return std::nullopt;
  for (const ComponentValue* c : w) {
    bool found = false;
    for (const Flag& f : table) {
      if (c->token.is_ident(f.name)) {
        // One test catches both repeats and conflicts. For "lining-nums oldstyle-nums" the first
        // word sets the lining bit, the second lists that bit in `excludes`, and the value is
        // refused; "ordinal ordinal" fails on its own bit.
        if ((v.flags & (f.bit | f.excludes)) != 0) return std::nullopt;
        v.flags |= f.bit;
        found = true;
      }
    }
    if (!found) return std::nullopt;
  }
  return v;
}

// Looks through function arguments and blocks too, since a broken string inside a function spoils
// the whole declaration. This overload must come before the span one: at this point is_bad names a
// single function and can be passed to any_of as it is.
bool is_bad(const ComponentValue& v) {
  if (v.is_token(TokenType::bad_string) || v.is_token(TokenType::bad_url)) return true;
  return std::any_of(v.children.begin(), v.children.end(), is_bad);
}

bool is_bad(std::span<const ComponentValue> value) {
  // The lambda is needed because is_bad is overloaded from here on, and a bare overloaded name
  // can't be deduced as an algorithm's argument.
  return std::any_of(value.begin(), value.end(), [](const auto& v) { return is_bad(v); });
}

// Handles a single word that is a keyword or a number. Keywords are tried first, then `accept`,
// then `accept2`: for line-height, "normal" stops at the keyword, 1.5 is taken as a number, and
// 20px fails as a number and is taken as a length-percentage.
std::optional<Value> parse_numeric_grammar(const Spec& s, PropertyId id,
                                           std::span<const ComponentValue> value) {
  auto w = words(value);
  if (w.size() != 1) return std::nullopt;
  Value v;
  v.keyword = find_keyword(s.keywords, s.keyword_mask, *w[0]);
  if (v.keyword >= 0) return v;
  std::optional<Numeric> n = parse_numeric(*w[0], *s.accept, s.non_negative);
  if (!n && s.accept2) n = parse_numeric(*w[0], *s.accept2, s.non_negative);
  if (!n) return std::nullopt;
  // Range limits are checked only when the value is a plain number. One that still contains an
  // operation has no single value to compare here and is passed on. For font-weight, 1 and 1000
  // are the accepted ends; for the line clamps, the minimum is 1.
  if (n->is_leaf()) {
    if (id == P::font_weight && (n->value < 1 || n->value > 1000)) return std::nullopt;
    if ((id == P::line_clamp || id == P::webkit_line_clamp) && n->value < 1) return std::nullopt;
  }
  v.numbers.push_back(std::move(*n));
  return v;
}

// One or two non-negative values, the first repeated when alone: a corner's radii, border-spacing.
std::optional<Value> parse_pair(std::span<const ComponentValue> value, Accept accept) {
  auto w = words(value);
  if (w.empty() || w.size() > 2) return std::nullopt;
  Value v;
  for (const ComponentValue* c : w) {
    auto n = parse_numeric(*c, accept, true);
    if (!n) return std::nullopt;
    v.numbers.push_back(std::move(*n));
  }
  if (v.numbers.size() == 1) v.numbers.push_back(v.numbers[0]);
  return v;
}

std::optional<Value> parse_aspect_ratio(std::span<const ComponentValue> value) {
  auto w = words(value);
  Value v;
  // auto || <ratio>; the ratio wins when both are given, since a still picture has no replaced
  // content with its own ratio.
  std::erase_if(w, [](const ComponentValue* c) {
    return c->token.is_ident("auto") && c->kind == ComponentValue::Kind::token;
  });
  if (w.empty()) {
    // `w` has lost its autos, so the original word count is needed to tell "auto" from "auto
    // auto", which is invalid.
    if (words(value).size() != 1) return std::nullopt;
    v.keyword = 0;
    return v;
  }
  auto first = parse_numeric(*w[0], Accept::number, true);
  if (!first) return std::nullopt;
  v.numbers.push_back(*first);
  if (w.size() == 1) {
    // The missing second term is made by parsing a synthetic number token, so it has the same form
    // as one that came from the style sheet.
    v.numbers.push_back(
        parse_numeric(ComponentValue{.token = Token{.type = TokenType::number, .number = 1}}, Accept::number)
            .value());
    return v;
  }
  // Three words are needed, since the slash is a component of its own: the first number, the
  // slash, the second number.
  if (w.size() != 3 || !w[1]->token.is_delim('/')) return std::nullopt;
  auto second = parse_numeric(*w[2], Accept::number, true);
  if (!second) return std::nullopt;
  v.numbers.push_back(*second);
  return v;
}

using Out = std::vector<std::pair<PropertyId, Value>>;

// Appends a longhand parsed by its own grammar, and leaves `out` alone if that fails. Expanders
// that return false halfway may already have appended other longhands; parse_property discards
// those, so the expanders don't have to undo anything.
bool add(Out& out, PropertyId id, std::span<const ComponentValue> value) {
  auto v = parse_longhand(id, value);
  if (!v) return false;
  out.emplace_back(id, std::move(*v));
  return true;
}

// Wraps one component as a value, which suits shorthands where one word belongs to one longhand.
bool add_one(Out& out, PropertyId id, const ComponentValue* value) {
  return add(out, id, std::span(value, 1));
}

// Used for the longhands that a shorthand leaves out. They have to be emitted and not skipped,
// because a shorthand resets what it doesn't mention: "border-top: solid" must also override an
// earlier border-top-color.
Value initial() {
  Value v;
  v.wide = Value::Wide::initial;
  return v;
}

// 1 to 4 values: top, right, bottom, left, each missing side copying its opposite.
bool box4(Out& out, std::span<const ComponentValue> value, std::array<PropertyId, 4> sides) {
  auto w = words(value);
  if (w.empty() || w.size() > 4) return false;
  std::array<const ComponentValue*, 4> v{};
  // The fallbacks depend on being filled in this order. With "1px 2px 3px" the fourth slot copies
  // v[1], so left is 2px like right; with a single value v[1] has already become v[0], and the
  // fourth slot gets it from there.
  v[0] = w[0];
  v[1] = w.size() > 1 ? w[1] : v[0];
  v[2] = w.size() > 2 ? w[2] : v[0];
  v[3] = w.size() > 3 ? w[3] : v[1];
  for (int i = 0; i < 4; ++i) {
    if (!add_one(out, sides[i], v[i])) return false;
  }
  return true;
}

// 1 or 2 values: start and end of one axis.
bool pair2(Out& out, std::span<const ComponentValue> value, PropertyId a, PropertyId b) {
  auto w = words(value);
  if (w.empty() || w.size() > 2) return false;
  // A single value serves both ends, so "gap: 8px" sets row-gap and column-gap to 8px. For two
  // values the order is that of the table row, which for gap is row first.
  return add_one(out, a, w[0]) && add_one(out, b, w.size() > 1 ? w[1] : w[0]);
}

// Sorts up to three words into width, style and colour in any order, then writes the same three to
// every side given. It serves `border`, the one-side and logical forms, `outline` and
// `column-rule`.
bool border_side(Out& out, std::span<const ComponentValue> value,
                 std::span<const std::array<PropertyId, 3>> sides) {
  auto w = words(value);
  if (w.empty() || w.size() > 3) return false;
  const ComponentValue *width = nullptr, *style = nullptr, *color = nullptr;
  for (const ComponentValue* c : w) {
    // The top border's longhands stand in for all sides, outline and column-rule, because their
    // rows in the table use the same grammars. A kind that already has its word is skipped, so in
    // "solid dashed" the second word finds no place and the value fails.
    if (!width && parse_longhand(P::border_top_width, std::span(c, 1))) {
      width = c;
    } else if (!style && parse_longhand(P::border_top_style, std::span(c, 1))) {
      style = c;
    } else if (!color && parse_longhand(P::border_top_color, std::span(c, 1))) {
      color = c;
    } else {
      return false;
    }
  }
  // The results of add_one can be ignored, since the same words passed the same grammars above. If
  // one of these properties is ever given a grammar of its own, that no longer holds.
  for (const auto& side : sides) {
    if (width)
      add_one(out, side[0], width);
    else
      out.emplace_back(side[0], initial());
    if (style)
      add_one(out, side[1], style);
    else
      out.emplace_back(side[1], initial());
    if (color)
      add_one(out, side[2], color);
    else
      out.emplace_back(side[2], initial());
  }
  return true;
}

// Triples of width, style and colour. border_side writes by these positions, and expand_shorthand
// cuts the flattened table rows back into such triples, so the order inside them must not change.
constexpr std::array<PropertyId, 3> kTopSide{P::border_top_width, P::border_top_style, P::border_top_color};
constexpr std::array<PropertyId, 3> kRightSide{P::border_right_width, P::border_right_style,
                                               P::border_right_color};
constexpr std::array<PropertyId, 3> kBottomSide{P::border_bottom_width, P::border_bottom_style,
                                                P::border_bottom_color};
constexpr std::array<PropertyId, 3> kLeftSide{P::border_left_width, P::border_left_style,
                                              P::border_left_color};
constexpr std::array<PropertyId, 3> kOutline{P::outline_width, P::outline_style, P::outline_color};
constexpr std::array<PropertyId, 3> kColumnRule{P::column_rule_width, P::column_rule_style,
                                                P::column_rule_color};

// Collects the horizontal radii before the slash and the vertical ones after it, widens each list
// to four corners, and pairs them up. "10px 20px / 5px" makes the top-left corner 10px by 5px and
// the top-right one 20px by 5px.
bool border_radius(Out& out, std::span<const ComponentValue> value) {
  auto w = words(value);
  std::vector<const ComponentValue*> h, v;
  bool slash = false;
  for (const ComponentValue* c : w) {
    if (c->kind == ComponentValue::Kind::token && c->token.is_delim('/')) {
      if (slash) return false;
      slash = true;
      continue;
    }
    (slash ? v : h).push_back(c);
  }
  // A slash promises vertical radii, so "10px /" is refused; without a slash an empty `v` is
  // expected and is filled from `h` on the next line.
  if (h.empty() || h.size() > 4 || (slash && (v.empty() || v.size() > 4))) return false;
  if (!slash) v = h;
  // Corners run clockwise from the top left, and a missing corner copies the one diagonally
  // opposite. Assigning to `x` from its own elements works because the braced list copies the
  // pointers before the vector is overwritten.
  auto expand = [](std::vector<const ComponentValue*>& x) {
    // top-left, top-right, bottom-right, bottom-left
    if (x.size() == 1)
      x = {x[0], x[0], x[0], x[0]};
    else if (x.size() == 2)
      x = {x[0], x[1], x[0], x[1]};
    else if (x.size() == 3)
      x = {x[0], x[1], x[2], x[1]};
  };
  expand(h);
  expand(v);
  constexpr PropertyId corners[] = {P::border_top_left_radius, P::border_top_right_radius,
                                    P::border_bottom_right_radius, P::border_bottom_left_radius};
  for (int i = 0; i < 4; ++i) {
    auto a = parse_numeric(*h[i], LP, true);
    auto b = parse_numeric(*v[i], LP, true);
    if (!a || !b) return false;
    Value r;
    // Horizontal first, then vertical, the same order that parse_pair gives the corner longhands,
    // so both routes yield the same form of value.
    r.numbers = {std::move(*a), std::move(*b)};
    out.emplace_back(corners[i], std::move(r));
  }
  return true;
}

// Goes through parse_numeric so that defaults have the same form as numbers read from a style
// sheet. The result is dereferenced without a test, which relies on a plain number token always
// being acceptable as a number.
Value number_value(double n) {
  Value v;
  v.numbers.push_back(
      *parse_numeric(ComponentValue{.token = Token{.type = TokenType::number, .number = n}}, Accept::number));
  return v;
}

Value zero_percent() {
  Value v;
  v.numbers.push_back(
      *parse_numeric(ComponentValue{.token = Token{.type = TokenType::percentage, .number = 0}}, LP));
  return v;
}

// Reads grow, shrink and basis, where the two factors stand together and the basis may come before
// or after them. "none" is handled first because it means 0 0 auto, which the defaults at the end
// wouldn't produce.
bool flex(Out& out, std::span<const ComponentValue> value) {
  auto w = words(value);
  if (w.size() == 1 && w[0]->token.is_ident("none")) {
    out.emplace_back(P::flex_grow, number_value(0));
    out.emplace_back(P::flex_shrink, number_value(0));
    Value basis;
    basis.keyword = K::index_of(S::auto_);
    out.emplace_back(P::flex_basis, basis);
    return true;
  }
  if (w.empty() || w.size() > 3) return false;
  std::optional<Value> grow, shrink, basis;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const ComponentValue* c = w[i];
    // A bare 0 is ambiguous between a factor and a basis. It is read as a factor until both
    // factors are known: in "flex: 1 1 0" the first two words fill grow and shrink, and the 0 then
    // falls through to the basis.
    bool is_number = c->is_token(TokenType::number) && !(c->token.number == 0 && grow && shrink);
    // A math function counts as a factor if it yields a number; one that yields a length is left
    // for the basis.
    if (!is_number && c->kind == ComponentValue::Kind::function) {
      is_number = parse_numeric(*c, Accept::number).has_value();
    }
    if (is_number && !grow) {
      auto g = parse_longhand(P::flex_grow, std::span(c, 1));
      if (!g) return false;
      grow = std::move(g);
      // A shrink factor may follow the grow factor directly.
      if (i + 1 < w.size() &&
          (w[i + 1]->is_token(TokenType::number) ||
           (w[i + 1]->kind == ComponentValue::Kind::function && parse_numeric(*w[i + 1], Accept::number)))) {
        auto s = parse_longhand(P::flex_shrink, std::span(w[i + 1], 1));
        if (!s) return false;
        shrink = std::move(s);
        // Steps over the shrink factor just consumed, in addition to the loop's own step.
        ++i;
      }
      continue;
    }
    // Reached by any word that isn't the first factor. In "1 10px 1" the last number isn't next to
    // the grow factor, arrives here with the basis already set, and makes the value invalid.
    if (basis) return false;
    auto b = parse_longhand(P::flex_basis, std::span(c, 1));
    if (!b) return false;
    basis = std::move(b);
  }
  // The defaults here are the shorthand's own and not the longhands' initial values, so initial()
  // isn't used: "flex: 2" becomes 2 1 0%, and "flex: auto" becomes 1 1 auto.
  out.emplace_back(P::flex_grow, grow ? std::move(*grow) : number_value(1));
  out.emplace_back(P::flex_shrink, shrink ? std::move(*shrink) : number_value(1));
  out.emplace_back(P::flex_basis, basis ? std::move(*basis) : zero_percent());
  return true;
}

// Each value goes to the first listed longhand that takes it, each longhand at most once.
bool any_order(Out& out, std::span<const ComponentValue> value, std::span<const PropertyId> ids) {
  auto w = words(value);
  if (w.empty() || w.size() > ids.size()) return false;
  std::vector<bool> used(ids.size(), false);
  for (const ComponentValue* c : w) {
    bool taken = false;
    for (std::size_t i = 0; i < ids.size() && !taken; ++i) {
      if (used[i]) continue;
      // add_one appends only on success, so trying a longhand that refuses the word leaves nothing
      // behind in `out`.
      if (add_one(out, ids[i], c)) used[i] = taken = true;
    }
    if (!taken) return false;
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!used[i]) out.emplace_back(ids[i], initial());
  }
  return true;
}

// list-style: [ <list-style-type> || <list-style-position> || <list-style-image> ]. Images aren't
// drawn, so the only image taken is none; a none the type doesn't take is the image's.
bool list_style(Out& out, std::span<const ComponentValue> value) {
  auto w = words(value);
  if (w.empty() || w.size() > 3) return false;
  std::optional<Value> type, position;
  int nones = 0;
  for (const ComponentValue* c : w) {
    if (c->kind == ComponentValue::Kind::token && c->token.is_ident("none")) {
      ++nones;
      continue;
    }
    // Position is tried before type, so inside and outside go to the position and are never
    // offered to the type's grammar.
    if (auto p = parse_longhand(P::list_style_position, std::span(c, 1))) {
      if (position) return false;
      position = std::move(p);
      continue;
    }
    if (!type) {
      if (auto t = parse_longhand(P::list_style_type, std::span(c, 1))) {
        type = std::move(t);
        continue;
      }
    }
    return false;
  }
  // With no other type given, one none becomes the type and any second one is the image's: "none"
  // and "none none" are both valid. In "square none" the type is already set, so the none counts
  // as the image.
  if (!type && nones > 0) {
    auto none =
        std::find_if(w.begin(), w.end(), [](const ComponentValue* c) { return c->token.is_ident("none"); });
    type = parse_longhand(P::list_style_type, std::span(*none, 1));
    --nones;
  }
  // At most one none may be left, for the image. "square none none" and "none none none" both end
  // with two or more spare ones and fail.
  if (nones > 1) return false;
  out.emplace_back(P::list_style_type, type ? std::move(*type) : initial());
  out.emplace_back(P::list_style_position, position ? std::move(*position) : initial());
  return true;
}

// Reads optional words until one fits none of them, then requires a size, an optional "/
// line-height" and a family. In "italic bold 12px/1.5 Arial, serif" italic and bold are taken by
// the loop, 12px ends it, 1.5 is the line height, and the rest from Arial on is the family list.
bool font(Out& out, std::span<const ComponentValue> value) {
  auto w = words(value);
  std::optional<Value> style, weight, caps;
  std::size_t i = 0;
  // [ <font-style> || <font-variant-css2> || <font-weight> || <font-stretch-css3> ]?
  for (; i < w.size(); ++i) {
    const ComponentValue* c = w[i];
    // normal can stand for any of the leading longhands. Skipping it is enough, as each one not
    // set explicitly gets its initial value below.
    if (c->token.is_ident("normal") && c->kind == ComponentValue::Kind::token) continue;
    if (!style) {
      if (auto s = parse_longhand(P::font_style, std::span(c, 1))) {
        style = std::move(s);
        continue;
      }
    }
    // Only small-caps is allowed in this position; the other caps keywords belong to the
    // font-variant-caps longhand and would end the loop here.
    if (!caps && c->token.is_ident("small-caps") && c->kind == ComponentValue::Kind::token) {
      caps = parse_longhand(P::font_variant_caps, std::span(c, 1));
      continue;
    }
    static constexpr std::string_view kStretch[] = {"ultra-condensed", "extra-condensed", "condensed",
                                                    "semi-condensed",  "semi-expanded",   "expanded",
                                                    "extra-expanded",  "ultra-expanded"};
    // Width keywords are accepted so that the declaration stays valid, but they have no longhand
    // in the table and their effect is dropped.
    if (c->kind == ComponentValue::Kind::token &&
        std::any_of(std::begin(kStretch), std::end(kStretch), [&](auto k) { return c->token.is_ident(k); })) {
      continue;
    }
    // Dimensions and percentages are kept from the weight so that they end the loop and are read
    // as the size. Plain numbers such as 700 are weights.
    if (!weight && !c->is_token(TokenType::dimension) && !c->is_token(TokenType::percentage)) {
      if (auto wv = parse_longhand(P::font_weight, std::span(c, 1))) {
        // A number followed by "/" or a family would be ambiguous only for sizes, which need units.
        weight = std::move(wv);
        continue;
      }
    }
    break;
  }
  // Running out of words here means there was no size, as in "font: italic bold", and a size is
  // mandatory.
  if (i >= w.size()) return false;
  auto size = parse_longhand(P::font_size, std::span(w[i], 1));
  if (!size) return false;
  ++i;
  std::optional<Value> line_height;
  if (i < w.size() && w[i]->kind == ComponentValue::Kind::token && w[i]->token.is_delim('/')) {
    if (i + 1 >= w.size()) return false;
    line_height = parse_longhand(P::line_height, std::span(w[i + 1], 1));
    if (!line_height) return false;
    i += 2;
  }
  // The family is mandatory as well; this check also protects the access to w[i] below.
  if (i >= w.size()) return false;
  // The family is the rest of the value, commas and all.
  std::size_t start = static_cast<std::size_t>(w[i] - value.data());
  // `w[i]` points into `value`, so the pointer difference is its index there. The original span is
  // used, not `w`, so that the family parser receives the components exactly as its own
  // declaration would. This breaks if words() is ever changed to return pointers to copies.
  auto family = parse_longhand(P::font_family, value.subspan(start));
  if (!family) return false;
  out.emplace_back(P::font_style, style ? std::move(*style) : initial());
  out.emplace_back(P::font_weight, weight ? std::move(*weight) : initial());
  out.emplace_back(P::font_size, std::move(*size));
  out.emplace_back(P::line_height, line_height ? std::move(*line_height) : initial());
  out.emplace_back(P::font_family, std::move(*family));
  // The shorthand also resets every font-variant longhand and font-feature-settings.
  out.emplace_back(P::font_variant_numeric, initial());
  // caps is the one variant longhand that can carry a value here, from a small-caps word; the
  // others are reset so that an earlier font-variant doesn't survive a later font.
  out.emplace_back(P::font_variant_ligatures, initial());
  out.emplace_back(P::font_variant_caps, caps ? std::move(*caps) : initial());
  out.emplace_back(P::font_variant_alternates, initial());
  out.emplace_back(P::font_feature_settings, initial());
  return true;
}

// font-variant: normal, none (no ligatures), or ligature, caps, numeric and alternates keywords in any
// order, each longhand's words parsed as its own declaration would be.
bool font_variant(Out& out, std::span<const ComponentValue> value) {
  auto w = words(value);
  if (w.size() == 1 && w[0]->is_token(TokenType::ident) &&
      (w[0]->token.is_ident("normal") || w[0]->token.is_ident("none"))) {
    // The ligature longhand accepts both words and gives each its meaning, so it receives the
    // value as is and the other three are reset.
    auto ligatures = parse_longhand(P::font_variant_ligatures, value);
    if (!ligatures) return false;
    out.emplace_back(P::font_variant_ligatures, std::move(*ligatures));
    out.emplace_back(P::font_variant_caps, initial());
    out.emplace_back(P::font_variant_numeric, initial());
    out.emplace_back(P::font_variant_alternates, initial());
    return true;
  }
  ComponentValues ligature_words, numeric_words;
  std::optional<Value> caps, alternates;
  for (const ComponentValue* c : w) {
    Value::Wide wide;
    // Each parse_longhand call below sees one word as a complete value and would therefore accept
    // inherit or unset, so these are refused before any of them runs.
    if (is_wide_keyword(*c, wide)) return false;  // only allowed alone, as the whole value
    if (is_ligature_keyword(*c)) {
      ligature_words.push_back(*c);
    } else if (auto k = parse_longhand(P::font_variant_caps, std::span(c, 1)); k && !caps) {
      caps = std::move(k);
    } else if (auto a = parse_longhand(P::font_variant_alternates, std::span(c, 1)); a && !alternates) {
      alternates = std::move(a);
    } else if (c->is_token(TokenType::ident) && !c->token.is_ident("normal")) {
      numeric_words.push_back(*c);
    } else {
      return false;
    }
  }
  std::optional<Value> ligatures =
      ligature_words.empty() ? initial() : parse_longhand(P::font_variant_ligatures, ligature_words);
  std::optional<Value> numeric =
      numeric_words.empty() ? initial() : parse_longhand(P::font_variant_numeric, numeric_words);
  // Both optionals are filled when no words were collected, so an empty one here means that the
  // collected words were invalid. Nothing has been emitted up to this point.
  if (!ligatures || !numeric) return false;
  out.emplace_back(P::font_variant_ligatures, std::move(*ligatures));
  out.emplace_back(P::font_variant_caps, caps ? std::move(*caps) : initial());
  out.emplace_back(P::font_variant_numeric, std::move(*numeric));
  out.emplace_back(P::font_variant_alternates, alternates ? std::move(*alternates) : initial());
  return true;
}

// An unquoted url(...) arrives as a single url token while a quoted one is a function named url,
// so both forms are tested. The suffix test covers linear, radial and conic gradients together
// with their repeating and prefixed variants. This only routes the word: parse_image decides
// whether it is valid.
bool is_image(const ComponentValue& c) {
  if (c.is_token(TokenType::url)) return true;
  if (c.kind != ComponentValue::Kind::function) return false;
  std::string name = to_lower_ascii(c.token.value);
  return name == "url" || name.ends_with("gradient") || name == "image-set" || name == "-webkit-image-set";
}

// Declared ahead because add_text needs it, while its definition comes after the expanders.
std::optional<TypedValue> parse_typed(PropertyId id, std::span<const ComponentValue> value);

// A longhand a shorthand sets from text it put together, read as its own declaration would be (empty
// text is its initial value); false means the shorthand is invalid.
bool add_text(Out& out, PropertyId id, std::string text) {
  Value v;
  if (text.empty()) {
    v.wide = Value::Wide::initial;
  } else {
    // The text is tokenized again instead of reusing the components, since callers build it from
    // pieces and inserted words such as auto. Syntax errors aren't reported; they show up as a
    // failed parse.
    auto values = parse_component_values(tokenize(text), nullptr);
    auto typed = parse_typed(id, values);
    if (!typed) return false;
    v.typed = std::make_shared<const TypedValue>(std::move(*typed));
  }
  out.emplace_back(id, std::move(v));
  return true;
}

template <class T>
void add_typed(Out& out, PropertyId id, T value) {
  Value v;
  v.typed = std::make_shared<const TypedValue>(std::move(value));
  out.emplace_back(id, std::move(v));
}

// background recognises these words and drops them, as there is no longhand for the attachment.
// Without this test they would be treated as part of the position and make the layer invalid.
bool is_attachment(const ComponentValue& c) {
  return c.kind == ComponentValue::Kind::token &&
         (c.token.is_ident("scroll") || c.token.is_ident("fixed") || c.token.is_ident("local"));
}

// One layer of the background or mask shorthand: its image, its position / size and its repeat.
struct LayerWords {
  std::optional<Image> image;
  Position position{percent_numeric(0), percent_numeric(0)};
  BackgroundSize size;
  BackgroundRepeat repeat;
};

// What a shorthand's own reader makes of a word that is none of a layer's shared parts.
enum class Word : std::uint8_t { taken, not_mine, invalid };

// Reads a layer's words; `other` is offered each word that isn't an image, a repeat or the slash before
// a size, and what it doesn't take is part of the position or the size. Nothing when invalid.
template <class Other>
std::optional<LayerWords> layer_words(std::span<const ComponentValue> layer, Other other) {
  auto w = words(layer);
  if (w.empty()) return std::nullopt;
  LayerWords out;
  std::vector<const ComponentValue*> position, size, repeat;
  bool after_slash = false;
  for (const ComponentValue* c : w) {
    // A one-element span over the loop variable itself, valid for this iteration only. What is
    // kept for later is the pointer `c`, never this span.
    auto one = std::span(&c, 1);
    // none counts as an image, so "none url(a)" is refused by the check for a second image.
    if (is_image(*c) || (c->kind == ComponentValue::Kind::token && c->token.is_ident("none"))) {
      if (out.image) return std::nullopt;
      out.image = parse_image(one);
      if (!out.image) return std::nullopt;
    } else if (parse_background_repeat(one)) {
      repeat.push_back(c);
    } else if (c->kind == ComponentValue::Kind::token && c->token.is_delim('/')) {
      // A size is only valid after a position, so "/ cover" without one is refused, as is a second
      // slash.
      if (position.empty() || after_slash) return std::nullopt;
      after_slash = true;
    } else if (Word taken = other(*c); taken != Word::not_mine) {
      if (taken == Word::invalid) return std::nullopt;
    } else {
      (after_slash ? size : position).push_back(c);
    }
  }
  // Catches "center /", where the slash was read but no size followed.
  if (after_slash && size.empty()) return std::nullopt;
  if (!position.empty()) {
    auto p = parse_position(position);
    if (!p) return std::nullopt;
    out.position = std::move(*p);
  }
  if (!size.empty()) {
    auto sz = parse_background_size(size);
    if (!sz) return std::nullopt;
    out.size = std::move(*sz);
  }
  if (!repeat.empty()) {
    auto r = parse_background_repeat(repeat);
    if (!r) return std::nullopt;
    out.repeat = *r;
  }
  return out;
}

// The lists every layered shorthand sets, a layer's entry each.
struct LayerLists {
  BackgroundImages images;
  PositionList positions;
  BackgroundSizeList sizes;
  BackgroundRepeatList repeats;

  void add(LayerWords&& layer) {
    images.layers.push_back(layer.image ? std::move(*layer.image) : Image{});
    positions.positions.push_back(std::move(layer.position));
    sizes.sizes.push_back(std::move(layer.size));
    repeats.repeats.push_back(layer.repeat);
  }
  void emit(Out& out, PropertyId image, PropertyId position, PropertyId size, PropertyId repeat) {
    // A single layer without an image is none.
    if (images.layers.size() == 1 && images.layers[0].is_none()) images.layers.clear();
    // The lists are moved out, so emit() can be called once, after the last layer. The order of
    // the four calls matches the longhand order in the shorthand table.
    add_typed(out, image, std::move(images));
    add_typed(out, position, std::move(positions));
    add_typed(out, size, std::move(sizes));
    add_typed(out, repeat, std::move(repeats));
  }
};

// background: the colour (in the last layer) and, per layer, the image, position / size, repeat, and the
// origin and clip boxes (one box sets both, a second one the clip).
bool background(Out& out, std::span<const ComponentValue> value) {
  using Box = keyword::BackgroundBox;
  std::optional<ColorValue> color;
  LayerLists lists;
  BackgroundBoxList origins, clips;
  auto layers = comma_parts(value);
  for (std::size_t l = 0; l < layers.size(); ++l) {
    std::optional<Box> origin, clip;
    auto layer = layer_words(layers[l], [&](const ComponentValue& c) {
      std::optional<Box> box;
      if (c.is_token(TokenType::ident)) box = keyword::keyword_named<Box>(c.token.value);
      if (box) {
        // The clip slot is filled by a second box or by text, so once it is taken no further box
        // is accepted in this layer.
        if (clip) return Word::invalid;
        (origin || *box == Box::text ? clip : origin) = box;
        return Word::taken;
      }
      if (is_attachment(c)) return Word::taken;
      if (auto col = parse_color(c)) {
        // A colour is allowed only in the last layer and only once: "red, url(a)" is invalid,
        // while "url(a), red" is fine. The index is compared as l + 1 against the number of
        // layers, which comma_parts makes at least one.
        if (l + 1 != layers.size() || color) return Word::invalid;
        color = col;
        return Word::taken;
      }
      return Word::not_mine;
    });
    if (!layer) return false;
    lists.add(std::move(*layer));
    // With no box at all the origin is padding-box and the clip border-box. One box sets both, so
    // content-box gives content-box twice, whereas text alone fills only the clip and leaves the
    // origin at padding-box.
    origins.boxes.push_back(origin.value_or(Box::padding_box));
    clips.boxes.push_back(clip ? *clip : origin.value_or(Box::border_box));
  }
  Value c;
  // A value without a colour resets background-color, so "background: url(a)" removes a colour set
  // earlier.
  if (color)
    c.color = color;
  else
    c = initial();
  out.emplace_back(P::background_color, std::move(c));
  lists.emit(out, P::background_image, P::background_position, P::background_size, P::background_repeat);
  add_typed(out, P::background_origin, std::move(origins));
  add_typed(out, P::background_clip, std::move(clips));
  return true;
}

// mask and -webkit-mask: per layer, the image, position / size, repeat, the origin and clip boxes (one box
// sets both; no-clip is only a clip), the compositing operator and the mode.
bool mask(Out& out, std::span<const ComponentValue> value, bool prefixed) {
  using Box = keyword::MaskBox;
  LayerLists lists;
  MaskBoxList origins, clips;
  CompositeList composites;
  MaskModeList modes;
  for (auto part : comma_parts(value)) {
    std::optional<Box> origin, clip;
    std::optional<keyword::MaskComposite> composite;
    std::optional<keyword::MaskMode> mode;
    auto layer = layer_words(part, [&](const ComponentValue& c) {
      if (!c.is_token(TokenType::ident)) return Word::not_mine;
      // Fills an empty slot or reports the word as invalid when the slot is taken, which rejects a
      // layer with two operators or two modes.
      auto once = [](auto& slot, auto word) {
        if (slot) return Word::invalid;
        slot = word;
        return Word::taken;
      };
      if (auto box = keyword::keyword_named<Box>(c.token.value)) {
        // Only the prefixed shorthand takes the one-word boxes.
        if (!prefixed && !mask_box_allowed(*box, true, false)) return Word::invalid;
        // no-clip means nothing as an origin, so it goes to the clip even when it comes first.
        // Otherwise the first box is the origin and the second the clip: "padding-box content-box"
        // gives those two in that order, and a third box finds the clip slot full.
        if (*box == Box::no_clip || origin) return once(clip, *box);
        return once(origin, *box);
      }
      if (auto k = keyword::keyword_named<keyword::MaskComposite>(c.token.value)) return once(composite, *k);
      if (auto k = keyword::keyword_named<keyword::MaskMode>(c.token.value)) return once(mode, *k);
      return Word::not_mine;
    });
    if (!layer) return false;
    lists.add(std::move(*layer));
    // Unlike background, whose origin defaults to padding-box, a mask layer without boxes uses
    // border-box for both.
    origins.boxes.push_back(origin.value_or(Box::border_box));
    clips.boxes.push_back(clip ? *clip : origin.value_or(Box::border_box));
    // One entry is pushed for every layer, defaults included, so that these lists stay in step
    // with the images.
    composites.operators.push_back(composite_operator(composite.value_or(keyword::MaskComposite::add)));
    modes.modes.push_back(mode.value_or(keyword::MaskMode::match_source));
  }
  lists.emit(out, P::mask_image, P::mask_position, P::mask_size, P::mask_repeat);
  add_typed(out, P::mask_origin, std::move(origins));
  add_typed(out, P::mask_clip, std::move(clips));
  add_typed(out, P::mask_composite, std::move(composites));
  add_typed(out, P::mask_mode, std::move(modes));
  return true;
}

// -webkit-mask-origin, -webkit-mask-clip and -webkit-mask-composite: the longhands in the prefixed words.
bool prefixed_mask(Out& out, std::span<const ComponentValue> value, PropertyId id) {
  std::optional<TypedValue> typed;
  if (id == P::mask_composite) {
    if (auto list = parse_mask_composite_list(value, true)) typed = std::move(*list);
  } else if (auto list = parse_mask_box_list(value, id == P::mask_clip, true)) {
    typed = std::move(*list);
  }
  if (!typed) return false;
  add_typed(out, id, std::move(*typed));
  return true;
}

// "a / b" of grid-row, grid-column and grid-area, kept as text.
bool slash_parts(Out& out, std::span<const ComponentValue> value, std::span<const PropertyId> ids) {
  std::vector<std::string> parts(1);
  for (const ComponentValue& c : value) {
    if (c.kind == ComponentValue::Kind::token && c.token.is_delim('/')) {
      parts.emplace_back();
      continue;
    }
    parts.back() += serialize(std::span(&c, 1));
  }
  if (parts.size() > ids.size()) return false;
  for (std::string& p : parts) {
    while (!p.empty() && p.back() == ' ') p.pop_back();
    while (!p.empty() && p.front() == ' ') p.erase(p.begin());
    // An empty part comes from a slash with nothing on one side, such as "1 /". It must be caught
    // here, because add_text would take empty text to mean the initial value.
    if (p.empty()) return false;
  }
  // A missing part copies its opposite when that is a bare name (grid-area: a sets all four lines to a);
  // otherwise it is "auto".
  auto is_name = [](const std::string& p) {
    if (p.find(' ') != std::string::npos || equals_ignoring_case(p, "auto") ||
        equals_ignoring_case(p, "span"))
      return false;
    return !p.empty() && !std::isdigit(static_cast<unsigned char>(p[0])) && p[0] != '-' && p[0] != '+';
  };
  std::vector<std::string> resolved;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    std::string text = "auto";
    if (i < parts.size()) {
      text = parts[i];
    } else {
      // Finds the part to copy from. grid-area runs row-start, column-start, row-end, column-end,
      // so entries 2 and 3 copy 0 and 1, two places back, and a missing column-start copies
      // row-start. For the two-part forms, entry 1 copies entry 0. The source always has a lower
      // index and is already in `resolved`.
      std::size_t opposite = ids.size() == 4 && i == 1 ? 0 : i - ids.size() / 2;
      // Reading from `resolved` and not from `parts` lets a copied name be copied again: with
      // "grid-area: a", column-start becomes a, and column-end then takes it from there.
      if (is_name(resolved[opposite])) text = resolved[opposite];
    }
    resolved.push_back(text);
    if (!add_text(out, ids[i], text)) return false;
  }
  return true;
}

// grid-template: none | <rows> / <columns> | [<line-names>? <string> <track-size>? <line-names>?]+
// [/ <columns>]?, kept as the three longhands' text.
bool grid_template(Out& out, std::span<const ComponentValue> value, std::span<const PropertyId> ids) {
  std::vector<std::vector<ComponentValue>> parts(1);
  for (const ComponentValue& c : value) {
    if (c.kind == ComponentValue::Kind::token && c.token.is_delim('/')) {
      parts.emplace_back();
      continue;
    }
    parts.back().push_back(c);
  }
  // Turns a part back into text without the spaces left around the slash or the strings, so that
  // the emptiness tests below see real content only.
  auto text_of = [](const std::vector<ComponentValue>& part) {
    std::string t = serialize(std::span(part.data(), part.size()));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    return t;
  };
  if (parts.size() == 1) {
    if (!equals_ignoring_case(text_of(parts[0]), "none")) return false;
    // Empty text makes rows and columns initial.
    add_text(out, ids[0], "");
    add_text(out, ids[1], "");
    add_text(out, ids[2], "none");
    // The loop runs only for `grid`, whose table row has six longhands; for grid-template there is
    // nothing from index 3 on.
    for (std::size_t i = 3; i < ids.size(); ++i) add_text(out, ids[i], "");
    return true;
  }
  if (parts.size() != 2 || text_of(parts[1]).empty()) return false;
  bool has_strings = std::any_of(parts[0].begin(), parts[0].end(),
                                 [](const ComponentValue& c) { return c.is_token(TokenType::string); });
  std::string rows, areas;
  // Without strings the part before the slash is the row track list as it stands, and the areas
  // are set to none so that ones from an earlier declaration don't remain.
  if (!has_strings) {
    rows = text_of(parts[0]);
    areas = "none";
  } else {
    // Each string is a row of the areas; the size after it (auto when none) is that row's track size.
    bool needs_size = false;
    // Holds what has been read since the last string. It can only be placed once the next string
    // or the end shows that the row is complete.
    std::vector<ComponentValue> pending;
    // Adds the collected row sizes to `rows`, supplying auto for a row without one. For "a a" 40px
    // "b b" the call at the first string finds nothing, the call at the second adds 40px, and the
    // one after the loop finds no size for the last row and adds auto, giving "40px auto".
    auto flush = [&](bool end_of_row) {
      std::string t = text_of(pending);
      pending.clear();
      bool has_size = !t.empty() && t.back() != ']';
      if (needs_size && end_of_row && !has_size) t = t.empty() ? "auto" : t.front() == '[' ? t + " auto" : t;
      if (!t.empty()) rows += (rows.empty() ? "" : " ") + t;
    };
    for (const ComponentValue& c : parts[0]) {
      if (c.is_token(TokenType::string)) {
        flush(true);
        // The quotes are put back and the strings separated by a space, so the text can be read
        // again as a grid-template-areas value.
        areas += (areas.empty() ? "\"" : " \"") + c.token.value + "\"";
        // Set after the first string, so anything collected before it, such as opening line names,
        // isn't given an auto size.
        needs_size = true;
        continue;
      }
      pending.push_back(c);
    }
    // The last row has no string after it to trigger its flush.
    flush(true);
  }
  if (rows.empty()) return false;
  if (!add_text(out, ids[0], rows) || !add_text(out, ids[1], text_of(parts[1])) ||
      !add_text(out, ids[2], areas))
    return false;
  for (std::size_t i = 3; i < ids.size(); ++i) add_text(out, ids[i], "");
  return true;
}

// Takes style, colour and thickness from the words in any order and treats whatever is left as
// line keywords. In "underline dotted red 2px" only underline is left over. A second style isn't
// taken again; it joins the leftovers, where the line grammar refuses it.
bool text_decoration(Out& out, std::span<const ComponentValue> value) {
  auto w = words(value);
  if (w.empty()) return false;
  std::vector<ComponentValue> lines;
  std::optional<Value> style, color, thickness;
  for (const ComponentValue* c : w) {
    if (!style) {
      if (auto s = parse_longhand(P::text_decoration_style, std::span(c, 1))) {
        style = std::move(s);
        continue;
      }
    }
    if (!color) {
      if (auto col = parse_longhand(P::text_decoration_color, std::span(c, 1))) {
        color = std::move(col);
        continue;
      }
    }
    if (!thickness) {
      if (auto t = parse_longhand(P::text_decoration_thickness, std::span(c, 1))) {
        thickness = std::move(t);
        continue;
      }
    }
    lines.push_back(*c);
    // White space is put back between the collected words so that they form a value like one from
    // a style sheet. The trailing one is trimmed by parse_longhand.
    lines.push_back(ComponentValue{.token = Token{.type = TokenType::whitespace}});
  }
  // Naming a style, colour or thickness alone leaves the line at none, which is stored as flags 0,
  // the same as an explicit none.
  if (lines.empty()) {
    Value none;
    none.flags = 0;
    out.emplace_back(P::text_decoration_line, none);
  } else if (!add(out, P::text_decoration_line, lines)) {
    return false;
  }
  out.emplace_back(P::text_decoration_style, style ? std::move(*style) : initial());
  out.emplace_back(P::text_decoration_color, color ? std::move(*color) : initial());
  out.emplace_back(P::text_decoration_thickness, thickness ? std::move(*thickness) : initial());
  return true;
}

// place-content, place-items, place-self: the align value, then the justify value (the same when one).
bool place(Out& out, std::span<const ComponentValue> value, PropertyId align, PropertyId justify) {
  auto w = words(value);
  if (w.empty() || w.size() > 2) return false;
  if (!add_one(out, align, w[0])) return false;
  return add_one(out, justify, w.size() > 1 ? w[1] : w[0]);
}

// One enumerator per way of expanding, not per shorthand: margin, padding and inset all use box.
// expand_shorthand maps each to its function.
enum class Form : std::uint8_t {
  box,
  pair,
  border,
  radius,
  flex,
  any_order,
  font,
  font_variant,
  background,
  mask,
  prefixed_mask,
  place,
  decoration,
  slash,
  grid_template,
  list_style
};

struct Shorthand {
  std::string_view name;
  Form form;
  // Needed apart from the expansion itself: parse_property gives each of these a wide keyword such
  // as inherit, and longhands_of reports them. A longhand that an expander emits but this list
  // lacks would be missed by both.
  std::vector<PropertyId> longhands;  // in the order the expansion emits them
};

const std::vector<Shorthand>& shorthands() {
  // Never destroyed: a drawing given up on at its time limit may still use it as the process exits.
  static const std::vector<Shorthand>& kTable = *new std::vector<Shorthand>([] {
    // Flattens the side triples into one list of ids, which keeps the table to a single column
    // type; expand_shorthand groups them in threes again.
    auto sides = [](std::initializer_list<std::array<PropertyId, 3>> list) {
      std::vector<PropertyId> ids;
      for (const auto& side : list) ids.insert(ids.end(), side.begin(), side.end());
      return ids;
    };
    // Shared by mask and -webkit-mask, which set the same longhands and differ only in the words
    // they accept.
    const std::vector<PropertyId> kMaskLonghands = {P::mask_image,     P::mask_position, P::mask_size,
                                                    P::mask_repeat,    P::mask_origin,   P::mask_clip,
                                                    P::mask_composite, P::mask_mode};
    return std::vector<Shorthand>{
        {"margin", Form::box, {P::margin_top, P::margin_right, P::margin_bottom, P::margin_left}},
        {"padding", Form::box, {P::padding_top, P::padding_right, P::padding_bottom, P::padding_left}},
        {"inset", Form::box, {P::top, P::right, P::bottom, P::left}},
        {"border-width",
         Form::box,
         {P::border_top_width, P::border_right_width, P::border_bottom_width, P::border_left_width}},
        {"border-style",
         Form::box,
         {P::border_top_style, P::border_right_style, P::border_bottom_style, P::border_left_style}},
        {"border-color",
         Form::box,
         {P::border_top_color, P::border_right_color, P::border_bottom_color, P::border_left_color}},
        {"margin-inline", Form::pair, {P::margin_left, P::margin_right}},
        {"margin-block", Form::pair, {P::margin_top, P::margin_bottom}},
        {"padding-inline", Form::pair, {P::padding_left, P::padding_right}},
        {"padding-block", Form::pair, {P::padding_top, P::padding_bottom}},
        {"inset-inline", Form::pair, {P::left, P::right}},
        {"inset-block", Form::pair, {P::top, P::bottom}},
        {"border-inline-width", Form::pair, {P::border_left_width, P::border_right_width}},
        {"border-block-width", Form::pair, {P::border_top_width, P::border_bottom_width}},
        {"border-inline-style", Form::pair, {P::border_left_style, P::border_right_style}},
        {"border-block-style", Form::pair, {P::border_top_style, P::border_bottom_style}},
        {"border-inline-color", Form::pair, {P::border_left_color, P::border_right_color}},
        {"border-block-color", Form::pair, {P::border_top_color, P::border_bottom_color}},
        {"gap", Form::pair, {P::row_gap, P::column_gap}},
        {"grid-gap", Form::pair, {P::row_gap, P::column_gap}},
        {"overflow", Form::pair, {P::overflow_x, P::overflow_y}},
        {"border", Form::border, sides({kTopSide, kRightSide, kBottomSide, kLeftSide})},
        {"border-top", Form::border, sides({kTopSide})},
        {"border-right", Form::border, sides({kRightSide})},
        {"border-bottom", Form::border, sides({kBottomSide})},
        {"border-left", Form::border, sides({kLeftSide})},
        {"border-inline", Form::border, sides({kLeftSide, kRightSide})},
        {"border-block", Form::border, sides({kTopSide, kBottomSide})},
        {"outline", Form::border, sides({kOutline})},
        {"column-rule", Form::border, sides({kColumnRule})},
        {"columns", Form::any_order, {P::column_width, P::column_count}},
        {"border-radius",
         Form::radius,
         {P::border_top_left_radius, P::border_top_right_radius, P::border_bottom_right_radius,
          P::border_bottom_left_radius}},
        {"flex", Form::flex, {P::flex_grow, P::flex_shrink, P::flex_basis}},
        {"flex-flow", Form::any_order, {P::flex_direction, P::flex_wrap}},
        {"list-style", Form::list_style, {P::list_style_type, P::list_style_position}},
        {"font",
         Form::font,
         {P::font_style, P::font_weight, P::font_size, P::line_height, P::font_family,
          P::font_variant_numeric, P::font_variant_ligatures, P::font_variant_caps,
          P::font_variant_alternates, P::font_feature_settings}},
        {"font-variant",
         Form::font_variant,
         {P::font_variant_ligatures, P::font_variant_caps, P::font_variant_numeric,
          P::font_variant_alternates}},
        {"background",
         Form::background,
         {P::background_color, P::background_image, P::background_position, P::background_size,
          P::background_repeat, P::background_origin, P::background_clip}},
        {"mask", Form::mask, kMaskLonghands},
        {"-webkit-mask", Form::mask, kMaskLonghands},
        {"-webkit-mask-origin", Form::prefixed_mask, {P::mask_origin}},
        {"-webkit-mask-clip", Form::prefixed_mask, {P::mask_clip}},
        {"-webkit-mask-composite", Form::prefixed_mask, {P::mask_composite}},
        {"place-content", Form::place, {P::align_content, P::justify_content}},
        {"place-items", Form::place, {P::align_items, P::justify_items}},
        {"place-self", Form::place, {P::align_self, P::justify_self}},
        {"text-decoration",
         Form::decoration,
         {P::text_decoration_line, P::text_decoration_style, P::text_decoration_color,
          P::text_decoration_thickness}},
        {"-webkit-text-decoration",
         Form::decoration,
         {P::text_decoration_line, P::text_decoration_style, P::text_decoration_color,
          P::text_decoration_thickness}},
        {"-webkit-text-stroke", Form::any_order, {P::webkit_text_stroke_width, P::webkit_text_stroke_color}},
        {"grid-column", Form::slash, {P::grid_column_start, P::grid_column_end}},
        {"grid-row", Form::slash, {P::grid_row_start, P::grid_row_end}},
        {"grid-area",
         Form::slash,
         {P::grid_row_start, P::grid_column_start, P::grid_row_end, P::grid_column_end}},
        {"grid-template",
         Form::grid_template,
         {P::grid_template_rows, P::grid_template_columns, P::grid_template_areas}},
        // Only the grid-template forms of `grid`; it also resets the implicit grid.
        {"grid",
         Form::grid_template,
         {P::grid_template_rows, P::grid_template_columns, P::grid_template_areas, P::grid_auto_rows,
          P::grid_auto_columns, P::grid_auto_flow}},
    };
  }());
  return kTable;
}

// Looked up by name for every declaration parsed, so by hash rather than along the list.
const Shorthand* find_shorthand(std::string_view name) {
  // The map points into the table, which is never changed or destroyed after it is built, so the
  // pointers and the name views stay valid. The lookup compares names exactly, so `name` must
  // already be in lower case.
  static const std::unordered_map<std::string_view, const Shorthand*> by_name = [] {
    std::unordered_map<std::string_view, const Shorthand*> map;
    for (const Shorthand& s : shorthands()) map.emplace(s.name, &s);
    return map;
  }();
  auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

// Several forms take their targets from the table row by position, so box rows need four ids, pair
// and place rows two, and border rows a multiple of three. Others, such as font, flex, background
// and mask, name their longhands in code, so editing their table row alone doesn't change what
// they emit.
bool expand_shorthand(const Shorthand& s, std::span<const ComponentValue> value, Out& out) {
  const std::vector<PropertyId>& ids = s.longhands;
  switch (s.form) {
    case Form::box:
      return box4(out, value, {ids[0], ids[1], ids[2], ids[3]});
    case Form::pair:
      return pair2(out, value, ids[0], ids[1]);
    case Form::border: {
      std::vector<std::array<PropertyId, 3>> sides;
      // The bound i + 2 < size keeps the three accesses inside the list.
      for (std::size_t i = 0; i + 2 < ids.size(); i += 3) sides.push_back({ids[i], ids[i + 1], ids[i + 2]});
      return border_side(out, value, sides);
    }
    case Form::radius:
      return border_radius(out, value);
    case Form::flex:
      return flex(out, value);
    case Form::any_order:
      return any_order(out, value, ids);
    case Form::font:
      return font(out, value);
    case Form::font_variant:
      return font_variant(out, value);
    case Form::background:
      return background(out, value);
    case Form::mask:
      // The leading hyphen of the name is the only thing that tells -webkit-mask from mask here.
      return mask(out, value, s.name.starts_with('-'));
    case Form::prefixed_mask:
      return prefixed_mask(out, value, ids[0]);
    case Form::place:
      return place(out, value, ids[0], ids[1]);
    case Form::decoration:
      return text_decoration(out, value);
    case Form::slash:
      return slash_parts(out, value, ids);
    case Form::grid_template:
      return grid_template(out, value, ids);
    case Form::list_style:
      return list_style(out, value);
  }
  return false;
}

// The structured grammars; nothing for an invalid value.
template <class T>
std::optional<TypedValue> typed_of(std::optional<T> v) {
  if (!v) return std::nullopt;
  return TypedValue(std::move(*v));
}

// Sends each structured property to its own reader. Properties that share a reader get the same
// type back, and where two differ slightly an extra argument says which one is meant. The cases
// have to cover every row made with typed() in the property table.
std::optional<TypedValue> parse_typed(PropertyId id, std::span<const ComponentValue> value) {
  switch (id) {
    case P::grid_template_columns:
    case P::grid_template_rows:
      // Rows and columns share one track grammar; the slots they came from are told apart by
      // PropertyId alone.
      return typed_of(parse_grid_track_list(value));
    case P::grid_auto_columns:
    case P::grid_auto_rows:
      return typed_of(parse_grid_auto_tracks(value));
    case P::grid_column_start:
    case P::grid_column_end:
    case P::grid_row_start:
    case P::grid_row_end:
      return typed_of(parse_grid_line(value));
    case P::grid_template_areas:
      return typed_of(parse_grid_template_areas(value));
    case P::grid_auto_flow:
      return typed_of(parse_grid_auto_flow(value));
    case P::transform:
      return typed_of(parse_transform_list(value));
    case P::translate:
      return typed_of(parse_translate(value));
    case P::rotate:
      return typed_of(parse_rotate(value));
    case P::scale:
      return typed_of(parse_scale(value));
    case P::filter:
    case P::backdrop_filter:
      return typed_of(parse_filter_list(value));
    case P::background_blend_mode:
      return typed_of(parse_blend_mode_list(value));
    case P::clip_path:
      return typed_of(parse_clip_path(value));
    case P::clip:
      return typed_of(parse_clip_rect(value));
    case P::background_image:
    case P::mask_image:
      return typed_of(parse_background_images(value));
    case P::mask_mode:
      return typed_of(parse_mask_mode_list(value));
    case P::mask_composite:
      // `false` selects the standard words. The prefixed vocabulary is reached only through
      // prefixed_mask.
      return typed_of(parse_mask_composite_list(value, false));
    case P::mask_origin:
    case P::mask_clip:
      return typed_of(parse_mask_box_list(value, id == P::mask_clip, false));
    case P::background_position:
    case P::mask_position:
      return typed_of(parse_position_list(value));
    case P::background_size:
    case P::mask_size:
      return typed_of(parse_background_size_list(value));
    case P::background_repeat:
    case P::mask_repeat:
      return typed_of(parse_background_repeat_list(value));
    case P::background_clip:
      return typed_of(parse_background_box_list(value, false));
    case P::background_origin:
      return typed_of(parse_background_box_list(value, true));
    case P::box_shadow:
      return typed_of(parse_shadow_list(value, true));
    case P::text_shadow:
      return typed_of(parse_shadow_list(value, false));
    case P::transform_origin:
      return typed_of(parse_transform_origin(value));
    case P::object_position:
    case P::perspective_origin:
      // parse_position takes word pointers and not components, so white space is removed first.
      // The temporary vector lives until the call has returned, and the result holds its own
      // values.
      return typed_of(parse_position(words(value)));
    case P::content:
      return typed_of(parse_content(value));
    case P::quotes:
      return typed_of(parse_quotes(value));
    case P::counter_reset:
    case P::counter_set:
      // The number is the one used when a counter is named without a value: 0 for counter-reset
      // and counter-set, and 1 below for counter-increment.
      return typed_of(parse_counter_changes(value, 0));
    case P::counter_increment:
      return typed_of(parse_counter_changes(value, 1));
    case P::list_style_type:
      return typed_of(parse_list_style_type(value));
    case P::font_feature_settings:
      return typed_of(parse_font_feature_settings(value));
    case P::font_variant_ligatures:
      return typed_of(parse_font_variant_ligatures(value));
    default:
      // Also reached through add_text if it is given a longhand that isn't a structured one, which
      // then reports the shorthand as invalid.
      return std::nullopt;
  }
}

}  // namespace

// Gives the canonical name, so a property that was set through an alias is reported under its
// target's name.
std::string_view property_name(PropertyId id) { return spec(id).name; }

// Accepts longhand names and aliases, but no shorthands. The map is built on first use and matches
// exactly, so names must be in lower case.
std::optional<PropertyId> longhand_id(std::string_view name) {
  static const std::unordered_map<std::string_view, PropertyId> by_name = [] {
    std::unordered_map<std::string_view, PropertyId> map;
    for (std::size_t i = 0; i < kSpecs.size(); ++i) map.emplace(kSpecs[i].name, static_cast<PropertyId>(i));
    // emplace leaves an existing key alone, which is why the table goes in first: an alias can
    // never take over the name of a real longhand.
    for (const Alias& a : kAliases) map.emplace(a.name, a.id);  // a longhand's own name comes first
    return map;
  }();
  auto it = by_name.find(name);
  if (it == by_name.end()) return std::nullopt;
  return it->second;
}

bool is_inherited(PropertyId id) { return spec(id).inherited; }

// Collected once from the table, in PropertyId order. The span refers to that static list, so
// callers can keep it without copying.
std::span<const PropertyId> inherited_properties() {
  static const std::vector<PropertyId> inherited = [] {
    std::vector<PropertyId> ids;
    for (std::size_t i = 0; i < kPropertyCount; ++i) {
      if (kSpecs[i].inherited) ids.push_back(static_cast<PropertyId>(i));
    }
    return ids;
  }();
  return inherited;
}

bool is_shorthand(std::string_view name) { return find_shorthand(name) != nullptr; }

// In table order. The views refer to string literals and outlive the returned vector.
std::vector<std::string_view> shorthand_names() {
  std::vector<std::string_view> names;
  for (const Shorthand& s : shorthands()) names.push_back(s.name);
  return names;
}

bool is_known_property(std::string_view name) { return longhand_id(name).has_value() || is_shorthand(name); }

// Returns the whole list, including words that the property's mask refuses: for width that covers
// every sizing word, none among them. This keeps the index equal to Value::keyword, so use it to
// name a stored keyword and not to decide what is valid.
std::span<const std::string_view> keywords(PropertyId id) { return spec(id).keywords; }

// Trims the value, handles the CSS-wide keywords, then hands over to the reader for the property's
// grammar. The expanders call it with single words as well, so a shorthand and its longhands
// accept the same syntax. nullopt means that the declaration is to be ignored.
std::optional<Value> parse_longhand(PropertyId id, std::span<const ComponentValue> value) {
  value = trim(value);
  // Broken strings and URLs are refused here, before any grammar runs, so the readers below don't
  // need to look for them.
  if (value.empty() || is_bad(value)) return std::nullopt;
  Value v;
  // Tested on the trimmed value, so that surrounding white space doesn't hide a lone keyword. On a
  // mismatch `v` is unchanged and goes on to be filled below.
  if (value.size() == 1 && is_wide_keyword(value[0], v.wide)) return v;
  const Spec& s = spec(id);
  switch (s.grammar) {
    case Grammar::keyword: {
      // The address of the shared list marks the alignment properties, whose values can have two
      // words. The test has to come before the single-word rule below.
      if (s.keywords.data() == kAlign) return parse_align(s, value);
      auto w = words(value);
      // A slanted style may carry an angle. It is checked and then dropped, so "oblique 10deg" is
      // stored like plain oblique, while a second word that isn't an angle fails the count below.
      if (id == P::font_style && w.size() == 2 && w[0]->token.is_ident("oblique") &&
          parse_numeric(*w[1], Accept::angle)) {
        w.pop_back();
      }
      if (w.size() != 1) return std::nullopt;
      v.keyword = find_keyword(s.keywords, s.keyword_mask, *w[0]);
      if (v.keyword < 0) return std::nullopt;
      return v;
    }
    case Grammar::numeric:
      return parse_numeric_grammar(s, id, value);
    case Grammar::color: {
      auto w = words(value);
      if (w.size() != 1) return std::nullopt;
      v.color = parse_color(*w[0]);
      if (!v.color) return std::nullopt;
      return v;
    }
    case Grammar::font_family:
      return parse_font_family(value);
    case Grammar::radius:
      return parse_pair(value, LP);
    case Grammar::spacing:
      return parse_pair(value, LEN);
    case Grammar::aspect_ratio:
      return parse_aspect_ratio(value);
    case Grammar::font_variant_numeric:
    case Grammar::text_decoration_line:
    case Grammar::color_scheme:
      return parse_flags(value, id);
    case Grammar::svg_text: {
      // A colour the SVG renderer may not read (color-mix(), oklch() …) is handed over as sRGB.
      auto w = words(value);
      // The colour is an addition to the text and may stay empty, as for "none" or a url(). That
      // isn't an error, because the text is stored in either case and no grammar is applied to it
      // here.
      if (w.size() == 1 && (id == P::fill || id == P::stroke || id == P::stop_color))
        v.color = parse_color(*w[0]);
      v.strings.push_back(serialize(value));
      return v;
    }
    case Grammar::typed: {
      auto typed = parse_typed(id, value);
      if (!typed) return std::nullopt;
      // The parsed structure is shared between copies of the Value, so copying styles doesn't
      // duplicate long lists of layers or tracks.
      v.typed = std::make_shared<const TypedValue>(std::move(*typed));
      return v;
    }
  }
  return std::nullopt;
}

// Entry point for a whole declaration: a longhand or alias gives one entry, a shorthand one for
// each longhand it sets. An empty result means unknown or invalid alike; is_known_property tells
// the two apart.
std::vector<std::pair<PropertyId, Value>> parse_property(std::string_view name,
                                                         std::span<const ComponentValue> value) {
  Out out;
  value = trim(value);
  if (value.empty() || is_bad(value)) return out;
  // Longhands are looked up before shorthands, so a name present in both tables would be treated
  // as a longhand.
  if (auto id = longhand_id(name)) {
    if (auto v = parse_longhand(*id, value)) out.emplace_back(*id, std::move(*v));
    return out;
  }
  const Shorthand* shorthand = find_shorthand(name);
  if (shorthand == nullptr) return out;
  out.reserve(shorthand->longhands.size());
  Value wide;
  // A wide keyword standing alone applies to every longhand of the shorthand. It is handled before
  // expansion, since forms such as box would otherwise accept it as an ordinary word and flex or
  // font have no rule for it.
  if (value.size() == 1 && is_wide_keyword(value[0], wide.wide)) {
    for (PropertyId id : shorthand->longhands) out.emplace_back(id, wide);
    return out;
  }
  // An expander can fail after appending some longhands, for instance at the third side of a
  // margin. Clearing here makes a shorthand take effect as a whole or not at all.
  if (!expand_shorthand(*shorthand, value, out)) out.clear();
  return out;
}

// Resolves names without needing a value: an alias gives its target, a shorthand its table row,
// and an unknown name an empty list.
std::vector<PropertyId> longhands_of(std::string_view name) {
  if (auto id = longhand_id(name)) return {*id};
  if (const Shorthand* s = find_shorthand(name)) return s->longhands;
  return {};
}

// Searches function arguments and blocks at any depth, so the var() in calc(1px + var(--x)) is
// found inside calc's children. Plain tokens have nothing to search and are skipped.
bool contains_var(std::span<const ComponentValue> value) {
  for (const ComponentValue& v : value) {
    if (v.kind == ComponentValue::Kind::token) continue;
    if (v.is_function("var")) return true;
    if (contains_var(v.children)) return true;
  }
  return false;
}

}  // namespace htmldraw::css
