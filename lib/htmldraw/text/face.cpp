// Reading one face with FreeType: its names, weight, style and metrics when the font is added; a
// HarfBuzz font over its tables and a cairo font face for drawing when they are first asked for.
#include <cairo-ft.h>
#include <ft2build.h>
#include <hb-ot.h>
#include <hb.h>

#include <map>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>

#include "htmldraw/text/face_data.h"
#include "htmldraw/text/utf8.h"

namespace htmldraw::text {
namespace {

std::string freetype_error(const char* what, FT_Error error) {
  const char* text = FT_Error_String(error);
  return std::string(what) + ": " + (text ? text : "FreeType error " + std::to_string(error));
}

std::string utf16be_to_utf8(const FT_Byte* data, FT_UInt length) {
  std::string out;
  for (FT_UInt i = 0; i + 1 < length; i += 2) {
    char32_t unit = (data[i] << 8) | data[i + 1];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < length) {
      char32_t low = (data[i + 2] << 8) | data[i + 3];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    append_utf8(out, unit);
  }
  return out;
}

// The family name CSS matches against: the typographic family (name ID 16), else the family
// (ID 1), preferring the Windows Unicode English record, then any Windows Unicode one, then a
// Macintosh Roman one (read as Latin-1, which its ASCII names are).
std::string family_name(FT_Face face) {
  for (FT_UShort name_id : {TT_NAME_ID_TYPOGRAPHIC_FAMILY, TT_NAME_ID_FONT_FAMILY}) {
    int best_rank = 0;
    std::string best;
    FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
      FT_SfntName name;
      if (FT_Get_Sfnt_Name(face, i, &name) || name.name_id != name_id || name.string_len == 0) continue;
      int rank = 0;
      std::string text;
      if (name.platform_id == TT_PLATFORM_MICROSOFT &&
          (name.encoding_id == TT_MS_ID_UNICODE_CS || name.encoding_id == TT_MS_ID_UCS_4)) {
        rank = name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES ? 3 : 2;
        text = utf16be_to_utf8(name.string, name.string_len);
      } else if (name.platform_id == TT_PLATFORM_APPLE_UNICODE) {
        rank = 2;
        text = utf16be_to_utf8(name.string, name.string_len);
      } else if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id == TT_MAC_ID_ROMAN) {
        rank = 1;
        for (FT_UInt k = 0; k < name.string_len; ++k) append_utf8(text, name.string[k]);
      }
      if (rank > best_rank && !text.empty()) best_rank = rank, best = std::move(text);
    }
    if (!best.empty()) return best;
  }
  return face->family_name ? face->family_name : "";
}

// HarfBuzz never shares FreeType's stream: it reads a plain OpenType or TrueType file's tables straight
// from the file's immutable bytes, and its own copies of a WOFF or WOFF2 font's tables, which FreeType
// decodes and only makes reachable through the face.
bool is_web_font(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= 4 && bytes[0] == 'w' && bytes[1] == 'O' && bytes[2] == 'F' &&
         (bytes[3] == 'F' || bytes[3] == '2');
}

struct TableCopies {
  std::map<hb_tag_t, std::vector<FT_Byte>> tables;
};

hb_blob_t* reference_table(hb_face_t*, hb_tag_t tag, void* user_data) {
  auto* copies = static_cast<TableCopies*>(user_data);
  auto found = copies->tables.find(tag);
  if (found == copies->tables.end()) return nullptr;
  return hb_blob_create(reinterpret_cast<const char*>(found->second.data()),
                        static_cast<unsigned>(found->second.size()), HB_MEMORY_MODE_READONLY, nullptr,
                        nullptr);
}

std::unique_ptr<TableCopies> copy_tables(FT_Face face) {
  auto copies = std::make_unique<TableCopies>();
  FT_ULong tag = 0, length = 0;
  for (FT_UInt i = 0; FT_Sfnt_Table_Info(face, i, &tag, &length) == 0; ++i) {
    std::vector<FT_Byte> data(length);
    if (length == 0 || FT_Load_Sfnt_Table(face, tag, 0, data.data(), &length) == 0) {
      copies->tables.emplace(static_cast<hb_tag_t>(tag), std::move(data));
    }
  }
  return copies;
}

hb_font_t* make_hb_font(const FaceData& data) {
  auto bytes = data.file->read();
  if (!bytes) return hb_font_get_empty();
  hb_face_t* hb_face = nullptr;
  if (is_web_font(**bytes)) {
    // FreeType decodes the file again here; the copies outlive its face.
    auto opened = internal::open_face(*bytes, data.index);
    if (!opened) return hb_font_get_empty();
    auto copies = copy_tables((*opened)->face);
    hb_face = hb_face_create_for_tables(reference_table, copies.release(),
                                        [](void* user) { delete static_cast<TableCopies*>(user); });
  } else {
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>((*bytes)->data()),
                                     static_cast<unsigned>((*bytes)->size()), HB_MEMORY_MODE_READONLY,
                                     new FontFile::Bytes(*bytes),
                                     [](void* user) { delete static_cast<FontFile::Bytes*>(user); });
    hb_face = hb_face_create(blob, static_cast<unsigned>(data.index));
    hb_blob_destroy(blob);
  }
  hb_face_set_upem(hb_face, static_cast<unsigned>(data.units_per_em));
  hb_face_make_immutable(hb_face);
  hb_font_t* font = hb_font_create(hb_face);
  hb_face_destroy(hb_face);
  hb_font_set_scale(font, data.units_per_em, data.units_per_em);
  hb_font_make_immutable(font);
  return font;
}

const cairo_user_data_key_t freetype_face_key{};

// cairo's font face over a FreeType face of its own; cairo frees the FreeType face when it drops the
// font face, which may be after the collection has gone.
cairo_font_face_t* make_cairo_face(const FaceData& data) {
  auto bytes = data.file->read();
  if (!bytes) return nullptr;
  auto opened = internal::open_face(*bytes, data.index);
  if (!opened) return nullptr;
  cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face((*opened)->face, 0);
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    return nullptr;
  }
  if (cairo_font_face_set_user_data(face, &freetype_face_key, opened->get(), [](void* user) {
        delete static_cast<internal::FreeTypeFace*>(user);
      }) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    return nullptr;
  }
  opened->release();
  return face;
}

}  // namespace

FaceData::~FaceData() {
  if (hb) hb_font_destroy(hb);
  if (cairo) cairo_font_face_destroy(cairo);
}

namespace internal {

FreeTypeFace::~FreeTypeFace() {
  if (face) FT_Done_Face(face);
  if (library) FT_Done_FreeType(library);
}

std::expected<std::unique_ptr<FreeTypeFace>, std::string> open_face(const FontFile::Bytes& bytes,
                                                                    long index) {
  auto result = std::make_unique<FreeTypeFace>();
  result->bytes = bytes;
  if (FT_Error error = FT_Init_FreeType(&result->library))
    return std::unexpected(freetype_error("FreeType", error));
  if (FT_Error error = FT_New_Memory_Face(result->library, bytes->data(), static_cast<FT_Long>(bytes->size()),
                                          static_cast<FT_Long>(index), &result->face)) {
    result->face = nullptr;
    return std::unexpected(freetype_error("not a font", error));
  }
  return result;
}

std::expected<int, std::string> count_faces(const FontFile::Bytes& bytes) {
  auto probe = open_face(bytes, -1);
  if (!probe) return std::unexpected(probe.error());
  return static_cast<int>((*probe)->face->num_faces);
}

std::expected<std::unique_ptr<FaceData>, std::string> read_face(std::shared_ptr<const FontFile> file,
                                                                const FontFile::Bytes& bytes, int index) {
  auto opened = open_face(bytes, index);
  if (!opened) return std::unexpected(opened.error());
  FT_Face face = (*opened)->face;
  if (!FT_IS_SFNT(face) || !FT_IS_SCALABLE(face)) return std::unexpected("not an OpenType or TrueType font");

  auto data = std::make_unique<FaceData>();
  data->file = std::move(file);
  data->index = index;
  data->family = family_name(face);
  if (data->family.empty()) return std::unexpected("the font has no family name");
  data->units_per_em = face->units_per_EM ? face->units_per_EM : 1000;

  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  data->weight = os2 && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000 ? os2->usWeightClass
                 : (face->style_flags & FT_STYLE_FLAG_BOLD)                   ? 700
                                                                              : 400;
  constexpr FT_UShort italic_bit = 1 << 0, use_typo_metrics_bit = 1 << 7, oblique_bit = 1 << 9;
  if (os2 && os2->version != 0xFFFF) {
    data->style = (os2->fsSelection & oblique_bit)  ? FontStyle::oblique
                  : (os2->fsSelection & italic_bit) ? FontStyle::italic
                                                    : FontStyle::normal;
  } else if (face->style_flags & FT_STYLE_FLAG_ITALIC) {
    data->style = FontStyle::italic;
  }
  // As Chromium's FreeType path does: the OS/2 typographic metrics when the font asks for
  // them, else FreeType's ascender/descender (hhea, with FreeType's own fall-backs).
  if (os2 && os2->version != 0xFFFF && (os2->fsSelection & use_typo_metrics_bit)) {
    data->ascender = os2->sTypoAscender;
    data->descender = -os2->sTypoDescender;
    data->line_gap = os2->sTypoLineGap;
  } else {
    data->ascender = face->ascender;
    data->descender = -face->descender;
    data->line_gap = face->height - (face->ascender - face->descender);
  }
  data->line_gap = std::max(0.0, data->line_gap);
  return data;
}

hb_font_t* hb_font(FaceData& data) {
  std::call_once(data.hb_once, [&data] { data.hb = make_hb_font(data); });
  return data.hb;
}

cairo_font_face_t* cairo_face(FaceData& data) {
  std::call_once(data.cairo_once, [&data] { data.cairo = make_cairo_face(data); });
  return data.cairo;
}

}  // namespace internal

Face::Face(std::unique_ptr<FaceData> data) : data_(std::move(data)) {}
Face::~Face() = default;

const std::string& Face::family() const { return data_->family; }
int Face::weight() const { return data_->weight; }
FontStyle Face::style() const { return data_->style; }
int Face::units_per_em() const { return data_->units_per_em; }
hb_font_t* Face::hb_font() const { return internal::hb_font(*data_); }
cairo_font_face_t* Face::cairo_face() const { return internal::cairo_face(*data_); }
std::unique_lock<std::mutex> Face::lock() const { return std::unique_lock(data_->mutex); }

FontMetrics Face::metrics(float size_px) const {
  // In single precision as Skia works them out (font units over units per em, then times the size),
  // each rounded on its own as Blink rounds the ascent, descent and line gap: JetBrains Mono's
  // descent at 15 px is 4.5000002 px there, so 5, where double precision from a single-precision
  // scale gives 4.4999999.
  const float em = static_cast<float>(data_->units_per_em);
  auto scaled = [&](double units) { return std::floor(static_cast<float>(units) / em * size_px + 0.5f); };
  return {scaled(data_->ascender), scaled(data_->descender), scaled(data_->line_gap)};
}

std::shared_ptr<const GlyphMask> Face::glyph_mask(std::uint32_t glyph, float size_px, int phase) const {
  return internal::glyph_mask(*data_, glyph, size_px, phase);
}

bool Face::has_glyph(char32_t codepoint) const {
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(hb_font(), codepoint, &glyph) && glyph != 0;
}

}  // namespace htmldraw::text
