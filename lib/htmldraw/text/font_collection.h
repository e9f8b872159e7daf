// Fonts loaded from file bytes (TTF, OTF, TTC/OTC, WOFF, WOFF2), and CSS font matching over them.
// Only the fonts handed in are ever used; the system's fonts are never consulted.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo_font_face cairo_font_face_t;
typedef struct hb_font_t hb_font_t;

#include "htmldraw/text/font_file.h"
#include "htmldraw/text/glyph_mask.h"

namespace htmldraw::text {

enum class FontStyle { normal, italic, oblique };

// Vertical metrics at one size, in px, rounded to whole pixels as browsers round them.
// `ascent` and `descent` are both positive distances from the baseline.
struct FontMetrics {
  float ascent = 0;
  float descent = 0;
  float line_gap = 0;

  float normal_line_height() const { return ascent + descent + line_gap; }
};

// What places and sizes an underline at one size, in px, unrounded: the ascent, and the post table's
// underline (the top of the line below the baseline, as FreeType gives it) when the font has one.
struct UnderlineMetrics {
  float ascent = 0, descent = 0;
  std::optional<float> position;
  std::optional<float> thickness;
};

// Where a glyph's outline crosses a band across its baseline: its leftmost and rightmost x there.
struct InkSpan {
  float left = 0, right = 0;
};

struct FaceData;  // the FreeType, HarfBuzz and cairo objects of one face

// One face of a font file. Owned by its FontCollection and valid while the collection lives.
// Its HarfBuzz font, cairo face and mask face are made on first use, once, whichever thread asks.
// Shaping never touches FreeType (HarfBuzz reads the file's tables, or copies of a web font's), so it
// is safe from any thread; cairo's FreeType face is only used under `lock()`, and glyph masks come
// from a FreeType face of their own behind a lock of its own.
class Face {
 public:
  explicit Face(std::unique_ptr<FaceData> data);
  ~Face();
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  // Typographic family (name ID 16) when the file has one, else the family (name ID 1).
  const std::string& family() const;
  int weight() const;  // 1..1000, from OS/2 usWeightClass
  FontStyle style() const;
  int units_per_em() const;

  FontMetrics metrics(float size_px) const;
  UnderlineMetrics underline_metrics(float size_px) const;
  // The glyph's outline between `top` and `bottom` px below the baseline (negative: above), relative to
  // its origin; nothing when the outline doesn't reach the band. Safe from any thread.
  std::optional<InkSpan> ink_span(std::uint32_t glyph, float size_px, float top, float bottom) const;
  bool has_glyph(char32_t codepoint) const;

  // For the shaper: an immutable HarfBuzz font scaled to units_per_em().
  hb_font_t* hb_font() const;
  // For the rasteriser: a cairo font face over the FreeType face, null when it can't be made; draw
  // with it only while holding lock(), since a FreeType face must not be used by two threads at once.
  cairo_font_face_t* cairo_face() const;
  std::unique_lock<std::mutex> lock() const;
  // For the rasteriser: the glyph's coverage at `size_px` with the pen `phase` quarters of a pixel
  // right of a whole pixel; null when it can't be made. Safe from any thread (it needs no lock()).
  std::shared_ptr<const GlyphMask> glyph_mask(std::uint32_t glyph, float size_px, int phase) const;

 private:
  std::unique_ptr<FaceData> data_;
};

struct FontQuery {
  std::vector<std::string> families;  // in order of preference, compared without regard to ASCII case
  int weight = 400;
  FontStyle style = FontStyle::normal;
};

// The shipped family a CSS generic or system family name (sans-serif, ui-monospace, -apple-system…)
// draws with, the name compared without regard to ASCII case; nothing for any other name.
std::optional<std::string_view> generic_family(std::string_view name);

// The fonts of one render set-up. Build it with add() from one thread, then share it read-only:
// match() and everything on a Face may be called from many threads at once.
class FontCollection {
 public:
  FontCollection();
  ~FontCollection();
  FontCollection(const FontCollection&) = delete;
  FontCollection& operator=(const FontCollection&) = delete;

  // Adds every face the file holds (all of a TTC/OTC). Returns the family names the file
  // provides, each once, in face order; an error text when the file can't be read or FreeType can't
  // read the bytes.
  std::expected<std::vector<std::string>, std::string> add(std::vector<std::uint8_t> bytes);
  std::expected<std::vector<std::string>, std::string> add(std::shared_ptr<const FontFile> file);

  // Every family name loaded, in the order first met.
  const std::vector<std::string>& families() const { return families_; }
  const std::vector<std::unique_ptr<Face>>& faces() const { return faces_; }

  // The face of `family` that CSS font matching picks for weight and style; null when the
  // collection has no such family.
  const Face* match(std::string_view family, int weight, FontStyle style) const;
  // One face per family of the query that is present, in the query's order: the fallback
  // list the shaper walks per character. A CSS generic family stands for the font it maps to
  // (monospace and ui-monospace to "JetBrains Mono", the others and the system families to "Inter");
  // families that aren't loaded are left out, and when none is, the list holds the initial
  // family's face ("Inter", else the first family loaded). Empty only for an empty collection.
  std::vector<const Face*> match(const FontQuery& query) const;

 private:
  std::vector<std::unique_ptr<Face>> faces_;
  std::vector<std::string> families_;
};

}  // namespace htmldraw::text
