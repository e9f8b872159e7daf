// Turning font-variant-*, font-feature-settings and letter-spacing into OpenType features, in the
// order and with the defaults the reference browser gives HarfBuzz.
#include "htmldraw/page/font_features.h"

namespace htmldraw::page {
namespace {

using css::feature_tag;
using State = css::FontVariantLigatures::State;

void ligature_features(const style::ComputedStyle& s, std::vector<css::FontFeature>& out) {
  const css::FontVariantLigatures& l = s.font_variant_ligatures;
  // Letters spaced apart must not join, nor change shape with their neighbours: liga, clig and calt
  // are on in HarfBuzz unless turned off, dlig and hlig off unless asked for.
  bool spaced = s.letter_spacing != 0;
  if (spaced || l.common == State::off) {
    out.push_back({feature_tag("liga"), 0});
    out.push_back({feature_tag("clig"), 0});
  }
  if (!spaced && l.discretionary == State::on) out.push_back({feature_tag("dlig"), 1});
  if (!spaced && l.historical == State::on) out.push_back({feature_tag("hlig"), 1});
  if (spaced || l.contextual == State::off) out.push_back({feature_tag("calt"), 0});
}

void caps_features(style::FontVariantCaps caps, std::vector<css::FontFeature>& out) {
  using C = style::FontVariantCaps;
  struct Caps {
    C caps;
    const char* tags[2];
  };
  static constexpr Caps kCaps[] = {
      {C::small_caps, {"smcp", nullptr}},  {C::all_small_caps, {"smcp", "c2sc"}},
      {C::petite_caps, {"pcap", nullptr}}, {C::all_petite_caps, {"pcap", "c2pc"}},
      {C::unicase, {"unic", nullptr}},     {C::titling_caps, {"titl", nullptr}},
  };
  for (const Caps& c : kCaps) {
    if (c.caps != caps) continue;
    for (const char* tag : c.tags) {
      if (tag != nullptr) out.push_back({feature_tag(tag), 1});
    }
  }
}

void numeric_features(const style::FontVariantNumeric& n, std::vector<css::FontFeature>& out) {
  const std::pair<bool, const char*> kinds[] = {
      {n.lining_nums, "lnum"},  {n.oldstyle_nums, "onum"},     {n.proportional_nums, "pnum"},
      {n.tabular_nums, "tnum"}, {n.stacked_fractions, "afrc"}, {n.diagonal_fractions, "frac"},
      {n.ordinal, "ordn"},      {n.slashed_zero, "zero"},
  };
  for (const auto& [on, tag] : kinds) {
    if (on) out.push_back({feature_tag(tag), 1});
  }
}

}  // namespace

std::vector<css::FontFeature> opentype_features(const style::ComputedStyle& s) {
  std::vector<css::FontFeature> out;
  ligature_features(s, out);
  caps_features(s.font_variant_caps, out);
  if (s.font_variant_alternates == style::FontVariantAlternates::historical_forms) {
    out.push_back({feature_tag("hist"), 1});
  }
  numeric_features(s.font_variant_numeric, out);
  const auto& settings = s.font_feature_settings.features;
  out.insert(out.end(), settings.begin(), settings.end());
  return out;
}

}  // namespace htmldraw::page
