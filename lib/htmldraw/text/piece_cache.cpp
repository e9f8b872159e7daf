// The pieces of shaped runs kept across runs and pages.
#include "htmldraw/text/piece_cache.h"

namespace htmldraw::text {

bool PieceCache::append(std::string_view key, std::uint32_t offset, std::vector<PieceGlyph>& out) {
  std::lock_guard lock(mutex_);
  const std::vector<PieceGlyph>* piece = pieces_.find(key);
  if (!piece) return false;
  for (PieceGlyph glyph : *piece) {
    glyph.cluster += offset;
    out.push_back(glyph);
  }
  ++found_;
  return true;
}

std::size_t PieceCache::found() {
  std::lock_guard lock(mutex_);
  return found_;
}

void PieceCache::keep(std::string_view key, std::span<const PieceGlyph> glyphs, std::uint32_t offset) {
  std::vector<PieceGlyph> piece(glyphs.begin(), glyphs.end());
  for (PieceGlyph& glyph : piece) glyph.cluster -= offset;
  std::lock_guard lock(mutex_);
  pieces_.keep(key, std::move(piece));
}

}  // namespace htmldraw::text
