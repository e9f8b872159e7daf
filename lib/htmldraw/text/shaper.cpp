// Shaping with HarfBuzz: the text is cut into runs of one face each (per-character fallback),
// each run shaped with the whole text as context, and the glyphs placed one after another.
#include "htmldraw/text/shaper.h"

#include <hb.h>

#include <algorithm>
#include <mutex>

#include "htmldraw/text/piece_cache.h"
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

// The thread's buffer holding bytes [start, end) of `text`, the rest of the text its context, in the
// shaping language (else HarfBuzz guesses it from the locale).
hb_buffer_t* filled_buffer(std::string_view text, std::size_t start, std::size_t end) {
  hb_buffer_t* buffer = thread_buffer();
  hb_buffer_clear_contents(buffer);
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(start),
                     static_cast<int>(end - start));
  hb_buffer_set_language(buffer, shaping_language());
  return buffer;
}

// Shapes bytes [start, end) of `text` in the thread's buffer, the rest of the text its context. `script`
// is guessed from the text when invalid; `unsafe_to_concat`: HarfBuzz marks where context mattered.
hb_buffer_t* shape_buffer(std::string_view text, std::size_t start, std::size_t end, const Face* face,
                          hb_script_t script, std::span<const hb_feature_t> features, bool unsafe_to_concat) {
  hb_buffer_t* buffer = filled_buffer(text, start, end);
  hb_buffer_set_flags(buffer,
                      unsafe_to_concat ? HB_BUFFER_FLAG_PRODUCE_UNSAFE_TO_CONCAT : HB_BUFFER_FLAG_DEFAULT);
  hb_buffer_set_script(buffer, script);
  hb_buffer_guess_segment_properties(buffer);
  hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
  hb_shape(face->hb_font(), buffer, features.data(), static_cast<unsigned>(features.size()));
  return buffer;
}

// The buffer's glyphs appended to `out`, clusters moved on by `offset`.
void append_glyphs(hb_buffer_t* buffer, std::uint32_t offset, std::vector<PieceGlyph>& out) {
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
  out.reserve(out.size() + count);
  for (unsigned i = 0; i < count; ++i) {
    out.push_back({infos[i].codepoint, infos[i].cluster + offset, positions[i].x_advance,
                   positions[i].x_offset, positions[i].y_offset});
  }
}

// The glyphs of `face` placed after the run's glyphs so far, in px at the run's size and spacing.
void place(std::span<const PieceGlyph> glyphs, const Face* face, std::string_view text,
           const ShapeOptions& options, float& pen, ShapedRun& result) {
  const bool spaces_words = options.word_spacing != 0;
  float scale = options.size_px / static_cast<float>(face->units_per_em());
  result.glyphs.reserve(result.glyphs.size() + glyphs.size());
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    ShapedGlyph glyph;
    glyph.face = face;
    glyph.id = glyphs[i].id;
    glyph.cluster = glyphs[i].cluster;
    glyph.x = pen + static_cast<float>(glyphs[i].x_offset) * scale;
    glyph.y = -static_cast<float>(glyphs[i].y_offset) * scale;
    glyph.advance = static_cast<float>(glyphs[i].x_advance) * scale;
    bool ends_cluster = i + 1 == glyphs.size() || glyphs[i + 1].cluster != glyphs[i].cluster;
    if (spaces_words && ends_cluster && is_word_separator(text, glyph.cluster)) {
      glyph.advance += options.word_spacing;
    }
    if (ends_cluster) glyph.advance += options.letter_spacing;
    pen += glyph.advance;
    result.glyphs.push_back(glyph);
  }
}

// Where a run's pieces start (a word and the spaces after it): 0, then after each row of spaces unless a
// mark or joiner would be cut from its space; the text's size last.
void piece_starts(std::string_view text, std::vector<std::size_t>& starts) {
  starts.assign(1, 0);
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i - 1] == ' ' && text[i] != ' ' && !internal::joins_previous(decode_utf8(text, i).codepoint)) {
      starts.push_back(i);
    }
  }
  starts.push_back(text.size());
}

// True when nothing shaped on either side of byte `offset` of the buffer's text looked across it: the
// cluster starting there carries no unsafe-to-concat flag (none starts there when a cluster spans it).
bool clear_at(hb_buffer_t* buffer, std::size_t offset) {
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  for (unsigned i = 0; i < count; ++i) {
    if (infos[i].cluster < offset) continue;
    return infos[i].cluster == offset &&
           (hb_glyph_info_get_glyph_flags(&infos[i]) & HB_GLYPH_FLAG_UNSAFE_TO_CONCAT) == 0;
  }
  return false;
}

// A run of one face built from pieces, exactly as shaping it whole gives it. A piece is kept only when
// its shaping looked across neither of its edges (HarfBuzz's unsafe-to-concat flags say where it did),
// under where it stood: first (after the start of a text), last (before its end) or between. So two kept
// pieces side by side give what shaping them together does. The pieces not kept from the first one
// missing on are shaped together alone, taken when nothing in them looked back across their start, else
// the run is shaped whole; pieces of either are kept. False for a run of one piece (nothing to gain).
bool shape_by_pieces(std::string_view text, const Face* face, std::span<const hb_feature_t> features,
                     PieceCache& pieces, std::vector<PieceGlyph>& out) {
  thread_local std::vector<std::size_t> starts;
  piece_starts(text, starts);
  const std::size_t count = starts.size() - 1;
  if (count < 2) return false;

  hb_buffer_t* buffer = filled_buffer(text, 0, text.size());
  hb_buffer_guess_segment_properties(buffer);
  const hb_script_t script = hb_buffer_get_script(buffer);

  thread_local std::string key;
  key.clear();
  key.append(reinterpret_cast<const char*>(&face), sizeof face);
  key.append(reinterpret_cast<const char*>(&script), sizeof script);
  for (const hb_feature_t& f : features) {
    key.append(reinterpret_cast<const char*>(&f.tag), sizeof f.tag);
    key.append(reinterpret_cast<const char*>(&f.value), sizeof f.value);
  }
  const std::size_t face_bytes = key.size();
  auto key_of = [&](std::size_t i) -> std::string_view {
    key.resize(face_bytes);
    key += i == 0 ? 'F' : i + 1 == count ? 'L' : 'M';
    key.append(text.substr(starts[i], starts[i + 1] - starts[i]));
    return key;
  };

  out.clear();
  std::size_t found = 0;
  while (found < count && pieces.append(key_of(found), static_cast<std::uint32_t>(starts[found]), out))
    ++found;
  if (found == count) return true;

  std::size_t from = starts[found];
  buffer = shape_buffer(text.substr(from), 0, text.size() - from, face, script, features, true);
  if (found > 0 && !clear_at(buffer, 0)) {
    out.clear();
    found = 0;
    from = 0;
    buffer = shape_buffer(text, 0, text.size(), face, script, features, true);
  }
  const std::size_t before = out.size();
  append_glyphs(buffer, static_cast<std::uint32_t>(from), out);
  auto glyph_at = [&](std::size_t offset) {
    return std::partition_point(out.begin() + static_cast<std::ptrdiff_t>(before), out.end(),
                                [offset](const PieceGlyph& g) { return g.cluster < offset; });
  };
  for (std::size_t i = found; i < count; ++i) {
    bool left = i == found || clear_at(buffer, starts[i] - from);
    bool right = i + 1 == count || clear_at(buffer, starts[i + 1] - from);
    if (!left || !right || starts[i + 1] - starts[i] > PieceCache::MAX_PIECE_BYTES) continue;
    auto first = glyph_at(starts[i]), last = glyph_at(starts[i + 1]);
    pieces.keep(key_of(i), std::span<const PieceGlyph>(first, last), static_cast<std::uint32_t>(starts[i]));
  }
  return true;
}

}  // namespace

ShapedRun shape(std::string_view text, std::span<const Face* const> fonts, const ShapeOptions& options,
                PieceCache* pieces) {
  ShapedRun result;
  if (text.empty() || fonts.empty()) return result;

  std::vector<hb_feature_t> features;
  features.reserve(options.features.size());
  for (const Feature& f : options.features)
    features.push_back({f.tag, f.value, 0, static_cast<unsigned>(-1)});

  thread_local std::vector<PieceGlyph> glyphs;
  float pen = 0;
  const std::vector<FaceRun> runs = split_by_face(text, fonts);
  if (pieces && runs.size() == 1 && shape_by_pieces(text, runs.front().face, features, *pieces, glyphs)) {
    place(glyphs, runs.front().face, text, options, pen, result);
  } else {
    for (const FaceRun& run : runs) {
      hb_buffer_t* buffer =
          shape_buffer(text, run.start, run.end, run.face, HB_SCRIPT_INVALID, features, false);
      glyphs.clear();
      append_glyphs(buffer, 0, glyphs);
      place(glyphs, run.face, text, options, pen, result);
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
