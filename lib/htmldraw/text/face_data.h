// What one loaded face holds, and loading it from a font file's bytes. Internal to text/.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "htmldraw/text/font_collection.h"

namespace htmldraw::text {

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

  FaceData() = default;
  FaceData(const FaceData&) = delete;
  FaceData& operator=(const FaceData&) = delete;
  ~FaceData();
};

namespace internal {

// The number of faces in a font file (more than one for a TTC/OTC), or FreeType's refusal.
std::expected<int, std::string> count_faces(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes);

// Loads face `index` of the file. The face keeps `bytes` alive as long as it needs them.
std::expected<std::unique_ptr<FaceData>, std::string> load_face(
    const std::shared_ptr<const std::vector<std::uint8_t>>& bytes, int index);

}  // namespace internal
}  // namespace htmldraw::text
