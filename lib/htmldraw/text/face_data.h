// What one face holds, read from a font file's bytes. Internal to text/.
// Adding a font only reads what matching and metrics need; the HarfBuzz font, cairo's face and the
// mask face are made on first use (the file read again then), so faces a page never uses cost a few
// hundred bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "htmldraw/text/font_collection.h"
#include "htmldraw/text/font_file.h"
#include "htmldraw/text/glyph_mask.h"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace htmldraw::text {

namespace internal {

// A FreeType face over shared bytes, with a library of its own: FreeType objects are not thread-safe
// per library, and a library costs a few kilobytes.
struct FreeTypeFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FontFile::Bytes bytes;

  FreeTypeFace() = default;
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;
  ~FreeTypeFace();
};

// Face `index` of the bytes (-1 only counts the faces), or FreeType's refusal.
std::expected<std::unique_ptr<FreeTypeFace>, std::string> open_face(const FontFile::Bytes& bytes, long index);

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

// A second FreeType face over the same bytes, used only for glyph masks, opened on the first mask,
// with the masks made so far.
struct MaskRasterizer {
  std::mutex mutex;  // guards everything below
  bool opened = false;
  std::unique_ptr<FreeTypeFace> face;  // null when it couldn't be opened
  std::unordered_map<MaskKey, std::shared_ptr<const GlyphMask>, MaskKeyHash> cache;
};

}  // namespace internal

struct FaceData {
  // Read when the font is added.
  std::string family;
  int weight = 400;
  FontStyle style = FontStyle::normal;
  int units_per_em = 1000;
  // Vertical metrics in font units, chosen as browsers on Linux choose them.
  double ascender = 0, descender = 0, line_gap = 0;
  std::shared_ptr<const FontFile> file;
  int index = 0;  // in the file, for a TTC/OTC

  // Made on first use. The HarfBuzz font is immutable once made; cairo's face holds a FreeType face
  // that is used only under `mutex`, and frees it when cairo lets go.
  std::once_flag hb_once, cairo_once;
  hb_font_t* hb = nullptr;
  cairo_font_face_t* cairo = nullptr;  // null when it couldn't be made
  std::mutex mutex;                    // guards every use of cairo's FreeType face
  internal::MaskRasterizer masks;

  FaceData() = default;
  FaceData(const FaceData&) = delete;
  FaceData& operator=(const FaceData&) = delete;
  ~FaceData();
};

namespace internal {

// The number of faces in a font file (more than one for a TTC/OTC), or FreeType's refusal.
std::expected<int, std::string> count_faces(const FontFile::Bytes& bytes);

// Reads what face `index` of `bytes` needs for matching and metrics; the face reads `file` again on
// first use.
std::expected<std::unique_ptr<FaceData>, std::string> read_face(std::shared_ptr<const FontFile> file,
                                                                const FontFile::Bytes& bytes, int index);

// The face's HarfBuzz font and cairo face, made on first call from whichever thread asks first.
hb_font_t* hb_font(FaceData& data);
cairo_font_face_t* cairo_face(FaceData& data);

// The glyph's mask at the size and phase, made on first use; null when the face has no mask face.
std::shared_ptr<const GlyphMask> glyph_mask(FaceData& data, std::uint32_t glyph, float size_px, int phase);

}  // namespace internal
}  // namespace htmldraw::text
