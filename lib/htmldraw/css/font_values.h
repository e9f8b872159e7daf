// font-feature-settings and font-variant-ligatures as typed values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "htmldraw/css/parser.h"
#include "htmldraw/text/feature.h"

namespace htmldraw::css {

using text::feature_tag;
using FontFeature = text::Feature;

// Empty for normal; in the order written, a later setting of a tag overriding an earlier one.
struct FontFeatureSettings {
  std::vector<FontFeature> features;
  bool operator==(const FontFeatureSettings&) const = default;
};

// font-variant-ligatures: each kind left to the font (normal), asked for, or turned off.
struct FontVariantLigatures {
  enum class State : std::uint8_t { normal, on, off };
  State common = State::normal, discretionary = State::normal, historical = State::normal,
        contextual = State::normal;
  bool operator==(const FontVariantLigatures&) const = default;
};

// normal | <feature-tag-value>#, a tag being a string of four printable ASCII characters.
std::optional<FontFeatureSettings> parse_font_feature_settings(std::span<const ComponentValue> value);
// normal | none | [ <common> || <discretionary> || <historical> || <contextual> ].
std::optional<FontVariantLigatures> parse_font_variant_ligatures(std::span<const ComponentValue> value);
// Whether `word` is one of font-variant-ligatures' keywords (the shorthand sorts its words by this).
bool is_ligature_keyword(const ComponentValue& word);

}  // namespace htmldraw::css
