// What one loaded face holds, and loading it from a font file's bytes. Internal to text/.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "htmldraw/text/font_collection.h"
#include "htmldraw/text/glyph_mask.h"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace htmldraw::text {

namespace internal {

struct MaskKey {
  std::uint32_t glyph = 0, size_bits = 0;  // the size's float bits
  int phase = 0;
  bool operator==(const MaskKey&) const = default;
};

struct MaskKeyHash {
  std::size_t operator()(const MaskKey& k) const {
    return std::hash<std::uint64_t>{}((std::uint64_t(k.glyph) << 34) ^ (std::uint64_t(k.size_bits) << 2) ^
                                      std::uint64_t(k.phase));
  }
};

// A second FreeType face over the same bytes, used only for glyph masks, with the masks made so far.
struct MaskRasterizer {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::mutex mutex;  // guards the face and the cache
  std::unordered_map<MaskKey, std::shared_ptr<const GlyphMask>, MaskKeyHash> cache;

  MaskRasterizer() = default;
  MaskRasterizer(const MaskRasterizer&) = delete;
  MaskRasterizer& operator=(const MaskRasterizer&) = delete;
  ~MaskRasterizer();
};

}  // namespace internal

struct FaceData {
  std::string family;
  int weight = 400;
  FontStyle style = FontStyle::normal;
  int units_per_em = 1000;
  // Vertical metrics in font units, chosen as browsers on Linux choose them.
  double ascender = 0, descender = 0, line_gap = 0;
  hb_font_t* hb = nullptr;
  cairo_font_face_t* cairo = nullptr;  // holds the FreeType face; frees it when cairo lets go
  std::mutex mutex;                    // guards every use of the FreeType face
  internal::MaskRasterizer masks;

  FaceData() = default;
  FaceData(const FaceData&) = delete;
  FaceData& operator=(const FaceData&) = delete;
  ~FaceData();
};

namespace internal {

// The number of faces in a font file (more than one for a TTC/OTC), or FreeType's refusal.
std::expected<int, std::string> count_faces(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes);

// The glyph's mask at the size and phase, made on first use; null when the face has no mask face.
std::shared_ptr<const GlyphMask> glyph_mask(FaceData& data, std::uint32_t glyph, float size_px, int phase);

// Loads face `index` of the file. The face keeps `bytes` alive as long as it needs them.
std::expected<std::unique_ptr<FaceData>, std::string> load_face(
    const std::shared_ptr<const std::vector<std::uint8_t>>& bytes, int index);

}  // namespace internal
}  // namespace htmldraw::text
