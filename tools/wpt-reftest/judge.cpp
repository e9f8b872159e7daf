/*
 * Decides whether a reference test passes from two drawn pictures and an optional tolerance. The
 * tolerance text becomes two ranges, one for the largest channel difference and one for the number
 * of differing pixels. The comparison yields the same two measures, and the verdict checks them
 * against the ranges, then inverts the answer for tests that expect a mismatch.
 */
#include "judge.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

namespace wpt {
namespace {

// The whole text must be digits that fit 32 bits; a sign, a space or an empty text gives nothing.
std::optional<std::uint32_t> number(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A single number is a range of one value, so "5" is 5 to 5. A reversed range such as "3-1" is
// refused.
std::optional<Range> range(std::string_view text) {
  auto dash = text.find('-');
  if (dash == std::string_view::npos) {
    auto only = number(text);
    if (!only) return std::nullopt;
    return Range{*only, *only};
  }
  auto low = number(text.substr(0, dash)), high = number(text.substr(dash + 1));
  if (!low || !high || *low > *high) return std::nullopt;
  return Range{*low, *high};
}

// One channel over white: straight alpha composited as the browser's white canvas shows it.
int over_white(std::uint8_t channel, std::uint8_t alpha) { return (channel * alpha + 255 * (255 - alpha) + 127) / 255; }

}  // namespace

std::optional<Fuzzy> parse_fuzzy(std::string_view text) {
  if (text.empty() || text == "-") return std::nullopt;
  // A reference-specific form ("ref.html:0-2;0-300") names its reference first.
  if (auto colon = text.rfind(':'); colon != std::string_view::npos) text = text.substr(colon + 1);
  Fuzzy fuzzy;
  int seen = 0;
  while (!text.empty() && seen < 2) {
    auto semicolon = text.find(';');
    std::string_view part = text.substr(0, semicolon);
    text = semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
    // An unnamed part is taken by its position, the difference first and the pixels second; a name
    // overrides the position.
    Range* into = seen == 0 ? &fuzzy.max_difference : &fuzzy.total_pixels;
    if (auto equals = part.find('='); equals != std::string_view::npos) {
      std::string_view name = part.substr(0, equals);
      if (name == "maxDifference") into = &fuzzy.max_difference;
      else if (name == "totalPixels") into = &fuzzy.total_pixels;
      else return std::nullopt;
      part = part.substr(equals + 1);
    }
    auto read = range(part);
    if (!read) return std::nullopt;
    *into = *read;
    ++seen;
  }
  if (seen != 2) return std::nullopt;
  return fuzzy;
}

Difference compare(const htmldraw::paint::Picture& a, const htmldraw::paint::Picture& b) {
  Difference difference;
  if (a.width != b.width || a.height != b.height) {
    // Pictures of different sizes are not compared by pixel: they count as wholly different, over
    // the larger area.
    difference.max_channel = 255;
    difference.pixels = std::max(a.width * a.height, b.width * b.height);
    return difference;
  }
  for (std::size_t i = 0; i + 3 < a.rgba.size(); i += 4) {
    int largest = 0;
    // Alpha counts only through compositing, so two fully transparent pixels are equal whatever
    // their colours.
    for (int c = 0; c < 3; ++c)
      largest = std::max(largest, std::abs(over_white(a.rgba[i + c], a.rgba[i + 3]) -
                                           over_white(b.rgba[i + c], b.rgba[i + 3])));
    if (largest == 0) continue;
    ++difference.pixels;
    difference.max_channel = std::max<std::uint32_t>(difference.max_channel, largest);
  }
  return difference;
}

// Both ends of a range are included: with "0-2;0-300", a difference of 2 on 300 pixels is the same
// picture, and on 301 it is not.
bool passes(const Difference& difference, bool match, const std::optional<Fuzzy>& fuzzy) {
  bool same = difference.pixels == 0;
  if (!same && fuzzy) {
    same = difference.max_channel >= fuzzy->max_difference.low &&
           difference.max_channel <= fuzzy->max_difference.high &&
           difference.pixels >= fuzzy->total_pixels.low && difference.pixels <= fuzzy->total_pixels.high;
  }
  return match ? same : !same;
}

}  // namespace wpt
