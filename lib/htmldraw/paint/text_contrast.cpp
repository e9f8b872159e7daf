// The coverage tables: the text colour's luminance picks one of eight, each made once. The blend that
// follows is a plain linear one, so each table bends coverage so that the blended result lands where
// a blend in a 1.2 gamma space, with contrast 0.2 tapering off for light text, would put it.
#include "htmldraw/paint/text_contrast.h"

#include <algorithm>
#include <cmath>

namespace htmldraw::paint::internal {
namespace {

constexpr float kGamma = 1.2f;
constexpr float kContrast = 0.2f;
constexpr int kLuminanceBits = 3;
constexpr int kTables = 1 << kLuminanceBits;

float to_linear(float v) { return std::pow(v, kGamma); }
float from_linear(float v) { return std::pow(v, 1 / kGamma); }

float with_contrast(float coverage, float contrast) {
  return coverage + (1 - coverage) * contrast * coverage;
}

// The luminance a table stands for: its bits repeated to fill a byte, 0 for the darkest, 1 for white.
float table_luminance(int index) {
  int v = 0;
  for (int at = 8 - kLuminanceBits; at > -kLuminanceBits; at -= kLuminanceBits) {
    v |= at >= 0 ? index << at : index >> -at;
  }
  return static_cast<float>(v & 0xff) / 255;
}

CoverageTable make_table(float src) {
  CoverageTable table{};
  // The ground is guessed as the text's opposite.
  float dst = 1 - src;
  float linear_src = to_linear(src), linear_dst = to_linear(dst);
  float contrast = kContrast * linear_dst;
  for (int i = 0; i < 256; ++i) {
    float coverage = with_contrast(static_cast<float>(i) / 255, contrast);
    float out;
    if (std::abs(src - dst) < 1.0f / 256) {
      out = coverage;
    } else {
      float blended = from_linear(linear_src * coverage + (1 - coverage) * linear_dst);
      out = (blended - dst) / (src - dst);
    }
    table[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(std::clamp(std::lround(out * 255), 0l, 255l));
  }
  return table;
}

struct Tables {
  std::array<CoverageTable, kTables> tables;
  Tables() {
    for (int i = 0; i < kTables; ++i) tables[static_cast<std::size_t>(i)] = make_table(table_luminance(i));
  }
};

}  // namespace

const CoverageTable& coverage_table(const Color& color) {
  static const Tables tables;
  // Luminance weighed in the same gamma space.
  float luminance =
      from_linear(0.2126f * to_linear(color.r / 255.0f) + 0.7152f * to_linear(color.g / 255.0f) +
                  0.0722f * to_linear(color.b / 255.0f));
  auto byte = static_cast<int>(std::lround(std::clamp(luminance, 0.0f, 1.0f) * 255));
  return tables.tables[static_cast<std::size_t>(byte >> (8 - kLuminanceBits))];
}

}  // namespace htmldraw::paint::internal
