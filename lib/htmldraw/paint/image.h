// Decoded pictures: bitmaps (PNG, JPEG, GIF, WebP) as pixels and SVG documents as their text, decoded
// once and shared by every page that draws them.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace htmldraw::paint {

namespace internal {
struct ParsedSvg;
}

struct Image {
  enum class Kind : std::uint8_t { bitmap, svg };
  Kind kind = Kind::bitmap;
  // A bitmap's size in pixels; an SVG's intrinsic size in px where its root gives one, else 0.
  float width = 0;
  float height = 0;
  // width / height, from the size or an SVG's viewBox; 0 when the picture gives none.
  float aspect_ratio = 0;
  // An SVG with a size (or one side of it) but no viewBox has nothing that keeps its proportions: it is
  // stretched to the rectangle it is drawn in, along each axis on its own, as browsers draw it.
  bool stretches = false;
  // Bitmap: premultiplied ARGB in native byte order (cairo's ARGB32), `width` pixels a row, top first.
  std::vector<std::uint32_t> argb;
  // SVG: the document's bytes, and its parsed forms, each used by one drawing at a time (a parsed
  // document isn't safe to draw from two threads at once).
  std::vector<std::uint8_t> svg;
  std::shared_ptr<internal::ParsedSvg> parsed;
};

// The largest bitmap side the loader decodes; larger pictures are refused before any pixel is
// allocated.
inline constexpr std::uint32_t max_bitmap_side = 16384;

enum class BitmapFormat : std::uint8_t { png, jpeg, gif, webp };

// The bitmap format the bytes begin with, by their signature; nothing for anything else (SVG included).
std::optional<BitmapFormat> sniff_bitmap(std::span<const std::uint8_t> bytes);

// What a picture's header says, read before any pixel is allocated: a bitmap's format and size; no
// format for bytes that aren't a bitmap (an SVG, or no picture at all).
struct ImageProbe {
  std::optional<BitmapFormat> format;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The most the decoders may allocate while reading a header.
inline constexpr std::uint64_t probe_allocation_limit = 512ull * 1'048'576;

// Fails with the decoder's own message when a bitmap's header doesn't read.
std::expected<ImageProbe, std::string> probe_image(std::span<const std::uint8_t> bytes);

// Recognises the format by content. An SVG document loaded again while it is still in use (as a page's
// inline icons are, frame after frame) is the same picture, parsed once. An error names what was wrong ("not
// a picture", the decoder's own message).
std::expected<std::shared_ptr<const Image>, std::string> load_image(std::span<const std::uint8_t> bytes);

}  // namespace htmldraw::paint
