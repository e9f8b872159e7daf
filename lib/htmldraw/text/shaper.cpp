// Shaping with HarfBuzz: the text is cut into runs of one face each (per-character fallback),
// each run shaped with the whole text as context, and the glyphs placed one after another.
#include "htmldraw/text/shaper.h"

#include <hb.h>

#include <algorithm>
#include <mutex>

#include "htmldraw/text/utf8.h"

namespace htmldraw::text {
namespace {

// One fixed language for every run: shaping must not follow the machine's locale, and HarfBuzz creates
// language objects lazily with atomics a thread checker can't see, so it is made once, here.
hb_language_t shaping_language() {
  static std::once_flag once;
  static hb_language_t language = nullptr;
  std::call_once(once, [] { language = hb_language_from_string("en", -1); });
  return language;
}

// The word separators word-spacing widens, as the reference engine finds them: spaces and no-break spaces
// (tabs and line feeds never reach the shaper).
bool is_word_separator(std::string_view text, std::size_t offset) {
  return text[offset] == ' ' || text.substr(offset, 2) == "\xC2\xA0";
}

struct FaceRun {
  std::size_t start = 0, end = 0;  // byte range
  const Face* face = nullptr;
};

// The first face that has every character of the cluster, else the first that has its base
// character, else the first face of all (which draws the .notdef box).
const Face* face_for(std::span<const char32_t> cluster, std::span<const Face* const> fonts) {
  for (const Face* face : fonts) {
    if (std::ranges::all_of(cluster, [face](char32_t c) { return face->has_glyph(c); })) return face;
  }
  for (const Face* face : fonts) {
    if (face->has_glyph(cluster.front())) return face;
  }
  return fonts.front();
}

// Cuts the text into runs of one face each, choosing per cluster (a character and the marks
// and joiners that follow it), so a base letter and its accent are never drawn apart. A list of one
// face gives it the whole text: face_for can't choose another.
std::vector<FaceRun> split_by_face(std::string_view text, std::span<const Face* const> fonts) {
  std::vector<FaceRun> runs;
  if (fonts.size() == 1) {
    runs.push_back({0, text.size(), fonts.front()});
    return runs;
  }
  std::vector<char32_t> cluster;
  for (std::size_t offset = 0; offset < text.size();) {
    std::size_t start = offset;
    cluster.clear();
    do {
      auto [codepoint, length] = decode_utf8(text, offset);
      cluster.push_back(codepoint);
      offset += length;
    } while (offset < text.size() && internal::joins_previous(decode_utf8(text, offset).codepoint));
    const Face* face = face_for(cluster, fonts);
    if (runs.empty() || runs.back().face != face) runs.push_back({start, start, face});
    runs.back().end = offset;
  }
  return runs;
}

// One buffer per thread, emptied before each run: making and freeing one for every run of a page
// costs more than the set-up of a short run's shaping.
hb_buffer_t* thread_buffer() {
  struct Owned {
    hb_buffer_t* buffer = hb_buffer_create();
    ~Owned() { hb_buffer_destroy(buffer); }
  };
  thread_local Owned owned;
  return owned.buffer;
}

}  // namespace

ShapedRun shape(std::string_view text, std::span<const Face* const> fonts, const ShapeOptions& options) {
  ShapedRun result;
  if (text.empty() || fonts.empty()) return result;

  std::vector<hb_feature_t> features;
  features.reserve(options.features.size());
  for (const Feature& f : options.features)
    features.push_back({f.tag, f.value, 0, static_cast<unsigned>(-1)});

  hb_buffer_t* buffer = thread_buffer();
  const bool spaces_words = options.word_spacing != 0;
  float pen = 0;
  for (const FaceRun& run : split_by_face(text, fonts)) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(run.start),
                       static_cast<int>(run.end - run.start));
    hb_buffer_set_language(buffer, shaping_language());
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_shape(run.face->hb_font(), buffer, features.data(), static_cast<unsigned>(features.size()));

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    float scale = options.size_px / static_cast<float>(run.face->units_per_em());
    result.glyphs.reserve(result.glyphs.size() + count);
    for (unsigned i = 0; i < count; ++i) {
      ShapedGlyph glyph;
      glyph.face = run.face;
      glyph.id = infos[i].codepoint;
      glyph.cluster = infos[i].cluster;
      glyph.x = pen + static_cast<float>(positions[i].x_offset) * scale;
      glyph.y = -static_cast<float>(positions[i].y_offset) * scale;
      glyph.advance = static_cast<float>(positions[i].x_advance) * scale;
      bool ends_cluster = i + 1 == count || infos[i + 1].cluster != infos[i].cluster;
      if (spaces_words && ends_cluster && is_word_separator(text, glyph.cluster)) {
        glyph.advance += options.word_spacing;
      }
      if (ends_cluster) glyph.advance += options.letter_spacing;
      pen += glyph.advance;
      result.glyphs.push_back(glyph);
    }
  }
  result.width = pen;
  return result;
}

FontMetrics primary_metrics(std::span<const Face* const> fonts, float size_px) {
  if (fonts.empty()) return {};
  return fonts.front()->metrics(size_px);
}

}  // namespace htmldraw::text
