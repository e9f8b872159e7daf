// Test fixtures: font files read from disk and containers built from them.
#include "font_files.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace htmldraw::text::testing {
namespace {

// Multi-byte fields here are big-endian. The first byte is widened before its shift because a byte
// of 0x80 or more moved up 24 bits wouldn't fit a signed int. at() throws std::out_of_range on a
// font cut short.
std::uint32_t read32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b.at(at)} << 24) | (b.at(at + 1) << 16) | (b.at(at + 2) << 8) | b.at(at + 3);
}
std::uint16_t read16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>((b.at(at) << 8) | b.at(at + 1));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) b.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
// Overwrites four bytes already in the buffer, to fill a placeholder once its value is known.
// Unlike the readers it checks no bounds, so the bytes must exist.
void set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}
// Pads by the size of the whole buffer, so whatever is appended next starts at a multiple of 4
// from the file's start.
void pad4(std::vector<std::uint8_t>& b) {
  while (b.size() % 4) b.push_back(0);
}

// The fields stand in the order of a 16-byte sfnt table record; offset counts from the start of
// the font.
struct Table {
  std::uint32_t tag, checksum, offset, length;
};

// The table count is at byte 4 and the records start at byte 12: the second one is read at 12 + 16
// = 28.
std::vector<Table> tables_of(const std::vector<std::uint8_t>& font) {
  std::vector<Table> tables(read16(font, 4));
  for (std::size_t i = 0; i < tables.size(); ++i) {
    std::size_t at = 12 + 16 * i;
    tables[i] = {read32(font, at), read32(font, at + 4), read32(font, at + 8), read32(font, at + 12)};
  }
  return tables;
}

}  // namespace

std::string ahem_path() {
  return std::string(KIROVA_SOURCE_DIR) + "/../shared/conformance/layout/ahem.woff2";
}

// Throws when the file can't be opened; an empty file gives an empty vector.
std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("can't read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> make_ttc(const std::vector<std::vector<std::uint8_t>>& fonts) {
  std::vector<std::uint8_t> out;
  put32(out, 0x74746366);  // 'ttcf'
  put32(out, 0x00010000);
  put32(out, static_cast<std::uint32_t>(fonts.size()));
  std::size_t offsets_at = out.size();
  // Placeholders, one per font, filled below once each offset table's place is known. With two
  // fonts the first starts at 12 + 2 * 4 = 20.
  for (std::size_t i = 0; i < fonts.size(); ++i) put32(out, 0);
  // Every font's offset table and records first, then the table data, with absolute offsets.
  std::vector<std::size_t> records_at;
  for (std::size_t f = 0; f < fonts.size(); ++f) {
    set32(out, offsets_at + 4 * f, static_cast<std::uint32_t>(out.size()));
    std::size_t header = 12 + 16 * tables_of(fonts[f]).size();
    records_at.push_back(out.size());
    // The copied records still hold offsets into the font's own file until the next loop replaces
    // them.
    out.insert(out.end(), fonts[f].begin(), fonts[f].begin() + static_cast<std::ptrdiff_t>(header));
  }
  for (std::size_t f = 0; f < fonts.size(); ++f) {
    auto tables = tables_of(fonts[f]);
    for (std::size_t i = 0; i < tables.size(); ++i) {
      pad4(out);
      // A record's offset field is 8 bytes in, after tag and checksum. For a font at 20, its
      // second table's is at 20 + 12 + 16 + 8 = 56. Tag, checksum and length stay as copied, since
      // the table's bytes don't change.
      set32(out, records_at[f] + 12 + 16 * i + 8, static_cast<std::uint32_t>(out.size()));
      auto begin = fonts[f].begin() + tables[i].offset;
      out.insert(out.end(), begin, begin + tables[i].length);
    }
  }
  pad4(out);
  return out;
}

std::vector<std::uint8_t> make_woff(const std::vector<std::uint8_t>& font) {
  auto tables = tables_of(font);
  std::uint32_t sfnt_size = static_cast<std::uint32_t>(12 + 16 * tables.size());
  // Rounds each length up to a multiple of 4: 10 becomes 13 & ~3 = 12.
  for (const Table& t : tables) sfnt_size += (t.length + 3) & ~3u;

  std::vector<std::uint8_t> out;
  put32(out, 0x774F4646);  // 'wOFF'
  put32(out, read32(font, 0));
  put32(out, 0);  // length, set at the end
  put16(out, static_cast<std::uint16_t>(tables.size()));
  put16(out, 0);
  put32(out, sfnt_size);
  put16(out, 1);
  put16(out, 0);
  for (int k = 0; k < 5; ++k) put32(out, 0);  // no metadata, no private data
  std::size_t directory_at = out.size();
  // Reserves the 20-byte entries so that table data can be appended while they are filled in. The
  // header takes 44 bytes, so with 10 tables the data starts at 244.
  out.resize(out.size() + 20 * tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const Table& t = tables[i];
    uLongf packed_size = compressBound(t.length);
    std::vector<std::uint8_t> packed(packed_size);
    // packed_size goes in as the buffer's capacity and comes out as the compressed length; packed
    // itself keeps its full size, so only that many bytes are copied.
    compress2(packed.data(), &packed_size, font.data() + t.offset, t.length, 9);
    // Equal stored and original lengths mark an uncompressed table in WOFF, so one that doesn't
    // shrink is stored as it is.
    bool smaller = packed_size < t.length;
    std::size_t entry = directory_at + 20 * i;
    set32(out, entry, t.tag);
    set32(out, entry + 4, static_cast<std::uint32_t>(out.size()));
    set32(out, entry + 8, smaller ? static_cast<std::uint32_t>(packed_size) : t.length);
    set32(out, entry + 12, t.length);
    set32(out, entry + 16, t.checksum);
    if (smaller) {
      out.insert(out.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed_size));
    } else {
      out.insert(out.end(), font.begin() + t.offset, font.begin() + t.offset + t.length);
    }
    pad4(out);
  }
  // The total length, at byte 8, counts the last table's padding too.
  set32(out, 8, static_cast<std::uint32_t>(out.size()));
  return out;
}

// Floats are compared exactly, with no tolerance, and faces by identity, so both runs must be
// shaped with the same face objects.
bool same_run(const ShapedRun& a, const ShapedRun& b) {
  if (a.width != b.width || a.glyphs.size() != b.glyphs.size()) return false;
  for (std::size_t i = 0; i < a.glyphs.size(); ++i) {
    const ShapedGlyph &x = a.glyphs[i], &y = b.glyphs[i];
    if (x.face != y.face || x.id != y.id || x.x != y.x || x.y != y.y || x.advance != y.advance ||
        x.cluster != y.cluster)
      return false;
  }
  return true;
}

}  // namespace htmldraw::text::testing
