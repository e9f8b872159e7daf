// The picture loader: the probe (image_probe.cpp) for the format and a size check, then libpng,
// libjpeg-turbo, giflib or libwebp for bitmaps and librsvg for SVG. Bitmaps are turned into cairo's
// premultiplied ARGB once, here.
#include "htmldraw/paint/image.h"

#include "htmldraw/paint/parsed_svg.h"
#include "htmldraw/paint/svg_root_size.h"

#include <gif_lib.h>
#include <librsvg/rsvg.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

namespace htmldraw::paint {
namespace {

using Loaded = std::expected<std::shared_ptr<const Image>, std::string>;

bool starts_with(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
  return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

std::expected<void, std::string> check_side(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return std::unexpected("the picture is empty");
  if (width > max_bitmap_side || height > max_bitmap_side) {
    return std::unexpected("the picture is " + std::to_string(width) + "×" + std::to_string(height) +
                           " px, more than the renderer draws");
  }
  return {};
}

// Straight RGBA bytes to premultiplied native ARGB, rounding as cairo does.
std::shared_ptr<const Image> from_rgba(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  auto image = std::make_shared<Image>();
  image->kind = Image::Kind::bitmap;
  image->width = static_cast<float>(width);
  image->height = static_cast<float>(height);
  image->aspect_ratio = static_cast<float>(width) / static_cast<float>(height);
  image->argb.resize(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < image->argb.size(); ++i) {
    const std::uint8_t* p = rgba + i * 4;
    std::uint32_t a = p[3];
    auto premultiply = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    image->argb[i] = (a << 24) | (premultiply(p[0]) << 16) | (premultiply(p[1]) << 8) | premultiply(p[2]);
  }
  return image;
}

Loaded load_png(std::span<const std::uint8_t> bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    std::string why = png.message;
    png_image_free(&png);
    return std::unexpected(why);
  }
  png.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
    std::string why = png.message;
    png_image_free(&png);
    return std::unexpected(why);
  }
  return from_rgba(rgba.data(), png.width, png.height);
}

Loaded load_jpeg(std::span<const std::uint8_t> bytes) {
  std::unique_ptr<void, int (*)(tjhandle)> jpeg(tjInitDecompress(), tjDestroy);
  if (!jpeg) return std::unexpected("out of memory");
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  auto* data = const_cast<unsigned char*>(bytes.data());
  if (tjDecompressHeader3(jpeg.get(), data, bytes.size(), &width, &height, &subsampling, &colourspace) != 0) {
    return std::unexpected(tjGetErrorStr2(jpeg.get()));
  }
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  if (tjDecompress2(jpeg.get(), data, bytes.size(), rgba.data(), width, 0, height, TJPF_RGBA, 0) != 0 &&
      tjGetErrorCode(jpeg.get()) == TJERR_FATAL) {
    return std::unexpected(tjGetErrorStr2(jpeg.get()));
  }
  return from_rgba(rgba.data(), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
}

struct GifReader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

int gif_read(GifFileType* gif, GifByteType* out, int length) {
  auto* reader = static_cast<GifReader*>(gif->UserData);
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), reader->bytes.size() - reader->at);
  std::memcpy(out, reader->bytes.data() + reader->at, n);
  reader->at += n;
  return static_cast<int>(n);
}

// The first frame, composed onto a transparent screen of the file's logical size.
Loaded load_gif(std::span<const std::uint8_t> bytes) {
  GifReader reader{bytes};
  int error = 0;
  GifFileType* opened = DGifOpen(&reader, gif_read, &error);
  if (opened == nullptr) return std::unexpected(GifErrorString(error));
  std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(opened, [](GifFileType* g) {
    int ignored = 0;
    DGifCloseFile(g, &ignored);
  });
  if (DGifSlurp(gif.get()) != GIF_OK || gif->ImageCount < 1) {
    const char* why = GifErrorString(gif->Error);
    return std::unexpected(why ? why : "no picture in the file");
  }
  const SavedImage& frame = gif->SavedImages[0];
  const ColorMapObject* colours = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
  if (colours == nullptr) return std::unexpected("no colour table");
  GraphicsControlBlock control{};
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  DGifSavedExtensionToGCB(gif.get(), 0, &control);

  const auto width = static_cast<std::uint32_t>(gif->SWidth);
  const auto height = static_cast<std::uint32_t>(gif->SHeight);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 0);
  const GifImageDesc& desc = frame.ImageDesc;
  for (int row = 0; row < desc.Height; ++row) {
    for (int col = 0; col < desc.Width; ++col) {
      const int x = desc.Left + col, y = desc.Top + row;
      if (x < 0 || y < 0 || x >= gif->SWidth || y >= gif->SHeight) continue;
      const int index = frame.RasterBits[static_cast<std::size_t>(row) * desc.Width + col];
      if (index == control.TransparentColor || index >= colours->ColorCount) continue;
      const GifColorType& c = colours->Colors[index];
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue, p[3] = 255;
    }
  }
  return from_rgba(rgba.data(), width, height);
}

Loaded load_webp(std::span<const std::uint8_t> bytes) {
  int width = 0, height = 0;
  if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height)) return std::unexpected("not a WebP picture");
  std::unique_ptr<std::uint8_t, void (*)(void*)> rgba(
      WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height), WebPFree);
  if (!rgba) return std::unexpected("the WebP picture doesn't decode");
  return from_rgba(rgba.get(), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
}

// SVG pictures by their text: a page's inline icons are written out again for every frame, and are
// parsed once. Process-wide like the fonts' cache, and bounded: the least recently used go first.
class SvgCache {
 public:
  std::shared_ptr<const Image> find(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    for (Entry& entry : entries_) {
      const std::vector<std::uint8_t>& svg = entry.image->svg;
      if (svg.size() == bytes.size() && std::equal(svg.begin(), svg.end(), bytes.begin())) {
        entry.used = ++clock_;
        return entry.image;
      }
    }
    return nullptr;
  }

  void keep(std::shared_ptr<const Image> image) {
    std::lock_guard lock(mutex_);
    if (image->svg.size() > MOST_BYTES / 4) return;
    bytes_ += image->svg.size();
    entries_.push_back({std::move(image), ++clock_});
    while (entries_.size() > MOST_ENTRIES || bytes_ > MOST_BYTES) {
      auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                     [](const Entry& a, const Entry& b) { return a.used < b.used; });
      bytes_ -= oldest->image->svg.size();
      entries_.erase(oldest);
    }
  }

 private:
  static constexpr std::size_t MOST_ENTRIES = 64;
  static constexpr std::size_t MOST_BYTES = 4 << 20;
  struct Entry {
    std::shared_ptr<const Image> image;
    std::uint64_t used = 0;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t clock_ = 0;
  std::size_t bytes_ = 0;
};

SvgCache& svg_cache() {
  static SvgCache cache;
  return cache;
}

// An SVG root's width or height in px when it is an absolute length (or a font-relative one, at the 16 px
// a picture's text starts at); 0 for a percentage, which gives the picture no size of its own.
float absolute_px(const RsvgLength& length) {
  const double v = length.length;
  switch (length.unit) {
    case RSVG_UNIT_PX:
      return static_cast<float>(v);
    case RSVG_UNIT_IN:
      return static_cast<float>(v * 96);
    case RSVG_UNIT_CM:
      return static_cast<float>(v * 96 / 2.54);
    case RSVG_UNIT_MM:
      return static_cast<float>(v * 96 / 25.4);
    case RSVG_UNIT_PT:
      return static_cast<float>(v * 96 / 72);
    case RSVG_UNIT_PC:
      return static_cast<float>(v * 16);
    case RSVG_UNIT_EM:
      return static_cast<float>(v * 16);
    case RSVG_UNIT_EX:
      return static_cast<float>(v * 8);
    default:
      return 0;
  }
}

Loaded load_svg(std::span<const std::uint8_t> source) {
  const std::optional<std::vector<std::uint8_t>> full_size = with_full_size_root(source);
  const std::span<const std::uint8_t> bytes = full_size ? std::span<const std::uint8_t>(*full_size) : source;
  if (auto known = svg_cache().find(bytes)) return known;
  GError* error = nullptr;
  internal::SvgHandle handle(rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error));
  if (!handle) {
    std::string why = error ? error->message : "not a picture";
    if (error) g_error_free(error);
    return std::unexpected(why);
  }
  auto image = std::make_shared<Image>();
  image->kind = Image::Kind::svg;
  double width = 0, height = 0;
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height)) {
    image->width = static_cast<float>(width);
    image->height = static_cast<float>(height);
  }
  gboolean has_width = false, has_height = false, has_viewbox = false;
  RsvgLength root_width{}, root_height{};
  RsvgRectangle viewbox{};
  rsvg_handle_get_intrinsic_dimensions(handle.get(), &has_width, &root_width, &has_height, &root_height,
                                       &has_viewbox, &viewbox);
  // One side given in absolute units is the picture's own even when the other isn't (CSS Images 3 §5.3).
  if (!(image->width > 0 && image->height > 0)) {
    if (has_width) image->width = absolute_px(root_width);
    if (has_height) image->height = absolute_px(root_height);
  }
  if (image->width > 0 && image->height > 0) {
    image->aspect_ratio = image->width / image->height;
    image->stretches = !has_viewbox;
  } else if (has_viewbox && viewbox.width > 0 && viewbox.height > 0) {
    image->aspect_ratio = static_cast<float>(viewbox.width / viewbox.height);
  } else {
    image->stretches = image->width > 0 || image->height > 0;
  }
  image->svg.assign(bytes.begin(), bytes.end());
  image->parsed = std::make_shared<internal::ParsedSvg>();
  image->parsed->give_back(std::move(handle));  // the first drawing's
  svg_cache().keep(image);
  return image;
}

}  // namespace

std::optional<BitmapFormat> sniff_bitmap(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, 0, "\x89PNG\r\n\x1a\n")) return BitmapFormat::png;
  if (starts_with(bytes, 0, "\xff\xd8\xff")) return BitmapFormat::jpeg;
  if (starts_with(bytes, 0, "GIF87a") || starts_with(bytes, 0, "GIF89a")) return BitmapFormat::gif;
  if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP")) return BitmapFormat::webp;
  return std::nullopt;
}

Loaded load_image(std::span<const std::uint8_t> bytes) {
  auto probe = probe_image(bytes);
  if (!probe) return std::unexpected(probe.error());
  if (!probe->format) return load_svg(bytes);
  // The header's size is checked before any pixel is allocated.
  if (auto side = check_side(probe->width, probe->height); !side) return std::unexpected(side.error());
  switch (*probe->format) {
    case BitmapFormat::png:
      return load_png(bytes);
    case BitmapFormat::jpeg:
      return load_jpeg(bytes);
    case BitmapFormat::gif:
      return load_gif(bytes);
    case BitmapFormat::webp:
      break;
  }
  return load_webp(bytes);
}

}  // namespace htmldraw::paint
