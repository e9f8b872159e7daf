// Test fixtures: the Debian font files the tests load, font containers built in memory from them (a TTC
// of several fonts, a WOFF 1.0 of one), so no large fixture is stored, and shaped runs compared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "htmldraw/text/shaper.h"

namespace htmldraw::text::testing {

inline constexpr const char* inter_dir = "/usr/share/fonts/opentype/inter/";
inline constexpr const char* jetbrains_dir = "/usr/share/fonts/truetype/jetbrains-mono/";

// Every glyph of Ahem is a 1 em square (ascent 0.8 em, descent 0.2 em).
std::string ahem_path();

std::vector<std::uint8_t> read_bytes(const std::string& path);

// A TrueType collection holding the given sfnt fonts, tables copied once per font.
std::vector<std::uint8_t> make_ttc(const std::vector<std::vector<std::uint8_t>>& fonts);

// A WOFF 1.0 file of an sfnt font, its tables zlib-compressed.
std::vector<std::uint8_t> make_woff(const std::vector<std::uint8_t>& font);

// The same glyphs from the same faces at the same places, advances and clusters, and the same width.
bool same_run(const ShapedRun& a, const ShapedRun& b);

}  // namespace htmldraw::text::testing
