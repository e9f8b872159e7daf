// Rasterising glyph masks with FreeType on a face of their own (cairo keeps its face's size and
// transform to itself), cached per face so a glyph is drawn by FreeType once per size and phase.
#include "htmldraw/text/glyph_mask.h"

#include <ft2build.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "htmldraw/text/face_data.h"

namespace htmldraw::text {

PenPosition pen_position(double x, double y) {
  // A quarter pixel's half rounds to the nearest phase; floor keeps it right for negative positions.
  double shifted = x + 0.5 / kGlyphPhases;
  double whole = std::floor(shifted);
  int phase = static_cast<int>((shifted - whole) * kGlyphPhases);
  return {static_cast<long>(whole), static_cast<long>(std::floor(y + 0.5)),
          std::min(phase, kGlyphPhases - 1)};
}

namespace internal {

namespace {

// Past this many masks a face's cache starts again, so a page of many sizes can't grow it for ever.
constexpr std::size_t kMaxMasksPerFace = 8192;

std::shared_ptr<const GlyphMask> rasterize(FT_Face face, std::uint32_t glyph, float size_px, int phase) {
  auto mask = std::make_shared<GlyphMask>();
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(size_px * 64)), 72, 72)) return mask;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) ||
      face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
    return mask;
  }
  FT_Outline_Translate(&face->glyph->outline, phase * 64 / kGlyphPhases, 0);
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) return mask;
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0) return mask;
  mask->left = face->glyph->bitmap_left;
  mask->top = -face->glyph->bitmap_top;
  mask->width = static_cast<int>(bitmap.width);
  mask->height = static_cast<int>(bitmap.rows);
  mask->stride = (mask->width + 3) & ~3;
  mask->coverage.assign(static_cast<std::size_t>(mask->stride) * mask->height, 0);
  for (int row = 0; row < mask->height; ++row) {
    const unsigned char* from = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    std::copy(from, from + mask->width,
              mask->coverage.begin() + static_cast<std::ptrdiff_t>(row) * mask->stride);
  }
  return mask;
}

}  // namespace

std::shared_ptr<const GlyphMask> glyph_mask(FaceData& data, std::uint32_t glyph, float size_px, int phase) {
  std::uint32_t size_bits = 0;
  static_assert(sizeof size_bits == sizeof size_px);
  std::memcpy(&size_bits, &size_px, sizeof size_bits);
  MaskKey key{glyph, size_bits, phase};
  std::lock_guard lock(data.masks.mutex);
  auto found = data.masks.cache.find(key);
  if (found != data.masks.cache.end()) return found->second;
  if (!data.masks.opened) {
    data.masks.opened = true;
    if (auto bytes = data.file->read()) {
      if (auto opened = open_face(*bytes, data.index)) data.masks.face = std::move(*opened);
    }
  }
  if (!data.masks.face) return nullptr;
  if (data.masks.cache.size() >= kMaxMasksPerFace) data.masks.cache.clear();
  auto mask = rasterize(data.masks.face->face, glyph, size_px, phase);
  data.masks.cache.emplace(key, mask);
  return mask;
}

}  // namespace internal
}  // namespace htmldraw::text
