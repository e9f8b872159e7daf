// Parsing font-feature-settings and font-variant-ligatures.
#include "htmldraw/css/font_values.h"

#include <algorithm>

namespace htmldraw::css {
namespace {

using State = FontVariantLigatures::State;

// Turns the component values of two font properties into typed settings, or into nothing as soon
// as one part doesn't fit. Feature settings are read one comma part at a time, first the tag, then
// its optional value. Ligature words are looked up in a table that pairs each keyword with the
// member it sets and the state it gives. The public keyword query uses the same lookup; normal and
// none are not in the table, so the query says no to them and the parser handles them itself.
struct LigatureKeyword {
  std::string_view name;
  State FontVariantLigatures::*kind;
  State state;
};

// No row sets State::normal, because the parser takes normal to mean that a kind hasn't been named
// yet. Keep to that when adding a row.
constexpr LigatureKeyword kLigatureKeywords[] = {
    {"common-ligatures", &FontVariantLigatures::common, State::on},
    {"no-common-ligatures", &FontVariantLigatures::common, State::off},
    {"discretionary-ligatures", &FontVariantLigatures::discretionary, State::on},
    {"no-discretionary-ligatures", &FontVariantLigatures::discretionary, State::off},
    {"historical-ligatures", &FontVariantLigatures::historical, State::on},
    {"no-historical-ligatures", &FontVariantLigatures::historical, State::off},
    {"contextual", &FontVariantLigatures::contextual, State::on},
    {"no-contextual", &FontVariantLigatures::contextual, State::off},
};

const LigatureKeyword* ligature_keyword(const ComponentValue& word) {
  if (!word.is_token(TokenType::ident)) return nullptr;
  for (const LigatureKeyword& k : kLigatureKeywords) {
    if (word.token.is_ident(k.name)) return &k;
  }
  return nullptr;
}

// A tag is exactly four characters from U+20 to U+7E; anything else makes the declaration invalid.
std::optional<std::uint32_t> opentype_tag(const ComponentValue& word) {
  if (!word.is_token(TokenType::string)) return std::nullopt;
  const std::string& text = word.token.value;
  // Where char is signed, bytes above 0x7f are negative and fail the lower bound; where it is
  // unsigned, they fail the upper one.
  if (text.size() != 4 || !std::ranges::all_of(text, [](char c) { return c >= 0x20 && c <= 0x7e; })) {
    return std::nullopt;
  }
  return feature_tag(text);
}

// A tag alone means 1, so "liga" gives 1, "liga" off gives 0 and "salt" 3 gives 3. A third word
// fails the part.
std::optional<FontFeature> feature_tag_value(std::span<const ComponentValue> part) {
  auto w = words(part);
  if (w.empty() || w.size() > 2) return std::nullopt;
  auto tag = opentype_tag(*w[0]);
  if (!tag) return std::nullopt;
  FontFeature feature{*tag, 1};
  if (w.size() == 1) return feature;
  const ComponentValue& setting = *w[1];
  if (setting.is_token(TokenType::number) && setting.token.is_integer && setting.token.number >= 0 &&
      setting.token.number <= 0xffffffffu) {
    feature.value = static_cast<std::uint32_t>(setting.token.number);
  } else if (setting.token.is_ident("on") && setting.is_token(TokenType::ident)) {
    feature.value = 1;
  } else if (setting.token.is_ident("off") && setting.is_token(TokenType::ident)) {
    feature.value = 0;
  } else {
    return std::nullopt;
  }
  return feature;
}

}  // namespace

std::optional<FontFeatureSettings> parse_font_feature_settings(std::span<const ComponentValue> value) {
  auto w = words(value);
  FontFeatureSettings settings;
  // This has to come before the loop, where an ident would be refused as a tag.
  if (w.size() == 1 && w[0]->is_token(TokenType::ident) && w[0]->token.is_ident("normal")) return settings;
  for (std::span<const ComponentValue> part : comma_parts(value)) {
    auto feature = feature_tag_value(part);
    if (!feature) return std::nullopt;
    settings.features.push_back(*feature);
  }
  return settings;
}

std::optional<FontVariantLigatures> parse_font_variant_ligatures(std::span<const ComponentValue> value) {
  auto w = words(value);
  FontVariantLigatures ligatures;
  if (w.size() == 1 && w[0]->is_token(TokenType::ident)) {
    if (w[0]->token.is_ident("normal")) return ligatures;
    if (w[0]->token.is_ident("none")) {
      ligatures.common = ligatures.discretionary = ligatures.historical = ligatures.contextual = State::off;
      return ligatures;
    }
  }
  // Without this check an empty value would skip the loop and pass as normal.
  if (w.empty()) return std::nullopt;
  for (const ComponentValue* word : w) {
    // For "common-ligatures no-common-ligatures" the second word finds common already on and
    // fails. A none or normal beside other words isn't in the table and fails too.
    const LigatureKeyword* k = ligature_keyword(*word);
    // Each kind may be named once.
    if (k == nullptr || ligatures.*(k->kind) != State::normal) return std::nullopt;
    ligatures.*(k->kind) = k->state;
  }
  return ligatures;
}

bool is_ligature_keyword(const ComponentValue& word) { return ligature_keyword(word) != nullptr; }

}  // namespace htmldraw::css
