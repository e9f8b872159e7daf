// Synthesized small capitals: the text cut where letters change between lower case and the rest, each
// lower-case piece (every piece, for all-small-caps) upper-cased and shaped at 70 % of the size.
#include "htmldraw/page/small_caps.h"

#include <hb-ot.h>
#include <hb.h>

#include <cmath>
#include <string>
#include <vector>

#include "htmldraw/css/font_values.h"
#include "htmldraw/text/case_map.h"
#include "htmldraw/text/utf8.h"

namespace htmldraw::page {
namespace {

// Returns nothing when the caller can shape the text as it stands; otherwise the text is split
// into Pieces, each is shaped on its own by text::shape, and the glyphs are joined into one run.
// Upper-casing can change byte lengths, so each Piece maps its bytes back to the caller's text,
// and the joined run's clusters refer to that original text.
constexpr float kSmallCapsScale = 0.7f;

bool has_substitution(const text::Face& face, std::uint32_t tag) {
  // Looks only at the default language of the table's first script, so a feature offered only
  // under another script counts as absent.
  hb_face_t* hb = hb_font_get_face(face.hb_font());
  unsigned index = 0;
  return hb_ot_layout_language_find_feature(hb, HB_OT_TAG_GSUB, 0, HB_OT_LAYOUT_DEFAULT_LANGUAGE_INDEX, tag,
                                            &index) != 0;
}

// A lower-case letter: one that upper-casing changes (ß becomes SS).
bool is_lower(char32_t c) { return c == 0xDF || text::to_upper(c) != c; }

struct Piece {
  std::string text;                    // as shaped
  std::vector<std::uint32_t> offsets;  // per byte of `text`, its offset in the original
  bool smaller = false;
};

}  // namespace

std::optional<text::ShapedRun> shape_synthetic_small_caps(std::string_view text,
                                                          std::span<const text::Face* const> faces,
                                                          const text::ShapeOptions& options) {
  const std::uint32_t smcp = css::feature_tag("smcp"), c2sc = css::feature_tag("c2sc");
  bool small = false, all = false;
  // A later entry for the same tag overrides an earlier one, so a trailing zero switches the
  // feature off.
  for (const auto& f : options.features) {
    if (f.tag == smcp) small = f.value != 0;
    if (f.tag == c2sc) all = f.value != 0;
  }
  if ((!small && !all) || faces.empty()) return std::nullopt;
  // Both requested features must be in the first face; if either is missing, the whole run is
  // synthesized.
  if ((!small || has_substitution(*faces[0], smcp)) && (!all || has_substitution(*faces[0], c2sc)))
    return std::nullopt;

  std::vector<text::Feature> features;
  // Left in, c2sc could shrink the capitals a second time in a face that has it.
  for (const auto& f : options.features) {
    if (f.tag != smcp && f.tag != c2sc) features.push_back(f);
  }
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < text.size();) {
    const text::Decoded d = text::decode_utf8(text, i);
    const bool lower = is_lower(d.codepoint);
    const bool smaller = all || lower;
    if (pieces.empty() || pieces.back().smaller != smaller) pieces.push_back({{}, {}, smaller});
    Piece& p = pieces.back();
    if (d.codepoint == 0xDF) {
      p.text += "SS";
    } else if (lower) {
      text::append_utf8(p.text, text::to_upper(d.codepoint));
    } else {
      p.text.append(text.substr(i, d.length));
    }
    // Only the bytes just appended get this offset: "aß" becomes "ASS" with offsets 0, 1, 1.
    p.offsets.resize(p.text.size(), static_cast<std::uint32_t>(i));
    i += d.length;
  }

  text::ShapedRun run;
  // Rounded to whole pixels: 16 px gives 11.2, so 11.
  const float small_size = std::round(options.size_px * kSmallCapsScale);
  for (const Piece& p : pieces) {
    text::ShapeOptions o = options;
    o.features = features;
    if (p.smaller) o.size_px = small_size;
    text::ShapedRun part = text::shape(p.text, faces, o);
    for (text::ShapedGlyph g : part.glyphs) {
      // Each piece is shaped from its own origin, so its glyphs move right by the width of the
      // pieces before it.
      g.x += run.width;
      g.cluster = p.offsets[std::min<std::size_t>(g.cluster, p.offsets.size() - 1)];
      if (p.smaller) g.size_px = small_size;
      run.glyphs.push_back(g);
    }
    run.width += part.width;
  }
  return run;
}

}  // namespace htmldraw::page
