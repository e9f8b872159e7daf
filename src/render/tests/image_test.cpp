// check_image with small pictures made here: real ones from the encoders, forged headers for the limits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <webp/encode.h>

#include "htmldraw/encode/jpeg.h"
#include "htmldraw/encode/png.h"
#include "htmldraw/paint/image.h"
#include "render/image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kirova::render::check_image;
using Kind = htmldraw::paint::Image::Kind;

// Most significant byte first, the order PNG uses for chunk lengths, picture sizes and CRCs: 5000
// is 0x1388 and goes out as 00 00 13 88.
void put_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
// Low byte first, as GIF and RIFF store numbers: 5000 goes out as 88 13. Bits above the sixteenth
// are dropped, so a forged GIF side must be at most 65535 to arrive as given.
void put_le16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_le32(Bytes& out, std::uint32_t v) {
  put_le16(out, v & 0xffff);
  put_le16(out, v >> 16);
}
// Appends the characters with no terminator. A plain literal becomes a string_view that ends at
// its first NUL, so text with zeros in it needs an explicit length.
void put_text(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// The CRC-32 that PNG puts after each chunk, worked bit by bit without a table. The register
// starts as all ones and is inverted at the end; leaving out either step gives a checksum that a
// PNG decoder doesn't accept.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The negated low bit is either 0 or all ones, so the polynomial is mixed in just when the bit
    // shifted out was 1.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Writes one PNG chunk: length, type, body, CRC. The length counts the body alone, while the CRC
// covers the type and the body.
void put_chunk(Bytes& out, std::string_view type, const Bytes& body) {
  put_be32(out, static_cast<std::uint32_t>(body.size()));
  // Taken after the length is written, which keeps the length out of the CRC. It is an index, not
  // a pointer, because the inserts below may move the buffer.
  const std::size_t start = out.size();
  put_text(out, type);
  out.insert(out.end(), body.begin(), body.end());
  put_be32(out, crc32(out.data() + start, out.size() - start));
}

// A PNG header of any size: signature, IHDR and an empty IDAT; enough for a size read.
Bytes forged_png(std::uint32_t width, std::uint32_t height) {
  Bytes out;
  put_text(out, "\x89PNG\r\n\x1a\n");
  Bytes ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  put_chunk(out, "IHDR", ihdr);
  // Well formed as a chunk, but it holds no compressed data: the size can be read and the pixels
  // can't, which the png_without_pixels case relies on.
  put_chunk(out, "IDAT", {});
  put_chunk(out, "IEND", {});
  return out;
}

// Encodes a picture with 0x80 in each channel. The width is widened before the multiplication so
// that the byte count is worked in size_t. A failed encoding is recorded and gives empty bytes,
// since a function that returns a value can't use ASSERT.
Bytes real_png(std::uint32_t width, std::uint32_t height) {
  auto png = htmldraw::encode::encode_png(Bytes(std::size_t{width} * height * 4, 0x80), width, height);
  EXPECT_TRUE(png.has_value());
  return png.value_or(Bytes{});
}

// A real JPEG whose frame header is then given another size.
Bytes jpeg_of_size(std::uint32_t width, std::uint32_t height) {
  auto jpeg = htmldraw::encode::encode_jpeg(Bytes(8 * 8 * 4, 0x40), 8, 8, 88);
  EXPECT_TRUE(jpeg.has_value());
  Bytes out = jpeg.value_or(Bytes{});
  // Starts behind the two-byte start marker. The bound keeps out[i + 8] inside the buffer, and an
  // empty buffer from a failed encoding skips the loop altogether.
  for (std::size_t i = 2; i + 9 < out.size(); ++i) {
    if (out[i] == 0xff && out[i + 1] == 0xc0) {
      // Behind the marker come two bytes of segment length and one of sample precision, then the
      // height and the width, high byte first. A width of 5000 is written as 0x13, 0x88. The pixel
      // data still belongs to the 8 by 8 picture.
      out[i + 5] = static_cast<std::uint8_t>(height >> 8);
      out[i + 6] = static_cast<std::uint8_t>(height);
      out[i + 7] = static_cast<std::uint8_t>(width >> 8);
      out[i + 8] = static_cast<std::uint8_t>(width);
      return out;
    }
  }
  ADD_FAILURE() << "no baseline frame header";
  return out;
}

Bytes real_jpeg(std::uint32_t width, std::uint32_t height) {
  auto jpeg = htmldraw::encode::encode_jpeg(Bytes(std::size_t{width} * height * 4, 0x40), width, height, 88);
  EXPECT_TRUE(jpeg.has_value());
  return jpeg.value_or(Bytes{});
}

// The smallest whole GIF: one transparent pixel.
Bytes real_gif() {
  return {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xff, 0xff,
          0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
          0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
}

Bytes real_webp(std::uint32_t width, std::uint32_t height) {
  Bytes rgba(std::size_t{width} * height * 4, 0x20);
  std::uint8_t* out = nullptr;
  // The encoder allocates the buffer and stores its address in out. It returns 0 when it fails,
  // which leaves an empty vector here and is reported by the EXPECT below.
  const std::size_t size = WebPEncodeLosslessRGBA(
      rgba.data(), static_cast<int>(width), static_cast<int>(height), static_cast<int>(width * 4), &out);
  // Copied before WebPFree, because the buffer belongs to libwebp and has to go back to its own
  // deallocator.
  Bytes webp(out, out + size);
  WebPFree(out);
  EXPECT_GT(size, 0u);
  return webp;
}

// A GIF's signature and logical screen descriptor, then its end.
Bytes forged_gif(std::uint32_t width, std::uint32_t height) {
  Bytes out;
  put_text(out, "GIF89a");
  put_le16(out, width);
  put_le16(out, height);
  // The zero flags byte says that no global colour table follows, so the 0x3b trailer may come
  // straight after the background index and the aspect ratio.
  out.insert(out.end(), {0, 0, 0, 0x3b});
  return out;
}

// A lossless WebP header (RIFF, VP8L chunk with its 5-byte frame header).
Bytes forged_webp(std::uint32_t width, std::uint32_t height) {
  Bytes out;
  put_text(out, "RIFF");
  // RIFF counts what follows this field: 4 bytes of "WEBP", 8 of chunk tag and length, and 6 for
  // the 5-byte payload with its padding byte.
  put_le32(out, 4 + 8 + 6);
  put_text(out, "WEBPVP8L");
  put_le32(out, 5);
  out.push_back(0x2f);
  // Each side is stored less one in 14 bits, width lowest: 5000 by 100 packs as 4999 | (99 << 14).
  // Both sides must lie in 1 to 16384, as a larger width would spill into the height's bits and 0
  // would wrap round.
  put_le32(out, (width - 1) | ((height - 1) << 14));
  out.push_back(0);  // padding to an even chunk size
  return out;
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A picture that check_image must accept, and what the loaded image must then say. The name
// becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores.
struct PassCase {
  std::string name;
  Bytes bytes;
  Kind kind;
  float width;  // an SVG's intrinsic size where it gives one
  float height;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of dumping
// the struct's raw bytes.
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class CheckImagePasses : public testing::TestWithParam<PassCase> {};

TEST_P(CheckImagePasses, DecodesWithTheRenderersLoader) {
  const auto& c = GetParam();
  auto checked = check_image(c.bytes);
  // Stops here on failure, since the lines below dereference the result. The error text is
  // evaluated only when the check fails.
  ASSERT_TRUE(checked.has_value()) << checked.error().to_string();
  EXPECT_EQ(checked->image->kind, c.kind);
  EXPECT_EQ(checked->image->width, c.width);
  EXPECT_EQ(checked->image->height, c.height);
  // The picture's bytes are handed on exactly as they came, not encoded again.
  EXPECT_EQ(*checked->bytes, c.bytes);
  if (c.kind == Kind::bitmap) {
    // One element a pixel. The product is worked in float and is still exact for the largest case:
    // 4096 × 4096 is 2^24, which a float holds.
    EXPECT_EQ(checked->image->argb.size(), static_cast<std::size_t>(c.width * c.height));
  } else {
    EXPECT_TRUE(checked->image->argb.empty());  // drawn at its laid-out size, never at its own
  }
}

// The side limit is inclusive, so 4096 passes, and it doesn't bind an SVG, whose 100000 px are
// accepted. These pictures need real pixels because the test looks at the decoded image. The
// prolog case puts a byte order mark, an XML declaration, a comment and a doctype before the svg
// tag.
INSTANTIATE_TEST_SUITE_P(
    Images, CheckImagePasses,
    testing::Values(PassCase{"png", real_png(3, 2), Kind::bitmap, 3, 2},
                    PassCase{"png_at_the_side_limit", real_png(4096, 4096), Kind::bitmap, 4096, 4096},
                    PassCase{"jpeg", real_jpeg(8, 8), Kind::bitmap, 8, 8},
                    PassCase{"jpeg_at_the_side_limit", real_jpeg(4096, 2), Kind::bitmap, 4096, 2},
                    PassCase{"gif", real_gif(), Kind::bitmap, 1, 1},
                    PassCase{"webp", real_webp(30, 20), Kind::bitmap, 30, 20},
                    PassCase{"svg_of_any_size",
                             text_bytes("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\" "
                                        "height=\"100000\"/>"),
                             Kind::svg, 100000, 100000},
                    PassCase{
                        "svg_with_prolog",
                        text_bytes("\xef\xbb\xbf<?xml version=\"1.0\"?>\n<!-- drawn by us -->\n"
                                   "<!DOCTYPE svg>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" "
                                   "height=\"3\">\n<circle r=\"1\"/></svg>"),
                        Kind::svg, 4, 3}),
    [](const testing::TestParamInfo<PassCase>& info) { return info.param.name; });

struct FailCase {
  std::string name;
  Bytes bytes;
  std::string message;  // the whole text, or its start when it ends in "*"
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class CheckImageFails : public testing::TestWithParam<FailCase> {};

TEST_P(CheckImageFails, WithItsMessage) {
  const auto& c = GetParam();
  auto checked = check_image(c.bytes);
  ASSERT_FALSE(checked.has_value());
  const std::string text = checked.error().to_string();
  // With the star dropped the rest must open the text. The size check counts the star, so "doesn't
  // decode: *", 17 characters long, asks for at least 18: a reason of two characters or more.
  if (c.message.ends_with('*')) {
    EXPECT_THAT(text, testing::StartsWith(c.message.substr(0, c.message.size() - 1)));
    EXPECT_GT(text.size(), c.message.size());
    // The decoder's own reason, not the unrecognised-content one.
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("not a PNG")));
  } else {
    EXPECT_EQ(text, c.message);
  }
}

// The oversized pictures have no matching pixels behind their headers, yet must fail with the size
// message, so the size has to be judged before any decoding. The other cases must give either the
// unrecognised-content text or a decoder's reason.
INSTANTIATE_TEST_SUITE_P(
    Images, CheckImageFails,
    testing::Values(
        FailCase{"png_too_wide", forged_png(5000, 100), "5000\u00d7100 px is bigger than 4096 px a side"},
        FailCase{"png_too_tall", forged_png(1, 4097), "1\u00d74097 px is bigger than 4096 px a side"},
        FailCase{"png_beyond_decoder_defaults", forged_png(2'000'000, 1),
                 "2000000\u00d71 px is bigger than 4096 px a side"},
        FailCase{"jpeg_too_wide", jpeg_of_size(5000, 100), "5000\u00d7100 px is bigger than 4096 px a side"},
        FailCase{"gif_too_tall", forged_gif(10, 5000), "10\u00d75000 px is bigger than 4096 px a side"},
        FailCase{"webp_too_wide", forged_webp(5000, 100), "5000\u00d7100 px is bigger than 4096 px a side"},
        FailCase{"text_named_like_png", text_bytes("just some text"),
                 "doesn't decode: not a PNG, JPEG, GIF, WebP or SVG picture"},
        FailCase{"empty", {}, "doesn't decode: not a PNG, JPEG, GIF, WebP or SVG picture"},
        FailCase{"html_is_not_svg", text_bytes("<html><svg></svg></html>"),
                 "doesn't decode: not a PNG, JPEG, GIF, WebP or SVG picture"},
        FailCase{"svg_prefix_of_another_tag", text_bytes("<svgx/>"),
                 "doesn't decode: not a PNG, JPEG, GIF, WebP or SVG picture"},
        FailCase{"png_truncated",
                 [] {
                   // Twenty bytes hold the 8-byte signature, the chunk's length and type and the
                   // 4-byte width; the header breaks off before the height.
                   Bytes b = forged_png(10, 10);
                   b.resize(20);
                   return b;
                 }(),
                 "doesn't decode: *"},
        FailCase{"png_bad_crc",
                 [] {
                   // The CRC is worked out while the header is still intact, so the flip below
                   // leaves it at odds with the chunk's contents.
                   Bytes b = forged_png(10, 10);
                   b[20] ^= 1;  // a byte of IHDR's width
                   return b;
                 }(),
                 "doesn't decode: *"},
        FailCase{"jpeg_signature_only", Bytes{0xff, 0xd8, 0xff, 0xe0}, "doesn't decode: *"},
        FailCase{"gif_signature_only", text_bytes("GIF89a"), "doesn't decode: *"},
        FailCase{"webp_without_chunk", text_bytes(std::string_view("RIFF\x04\0\0\0WEBP", 12)),
                 "doesn't decode: *"},
        FailCase{"gif_without_pixels", forged_gif(0, 0), "doesn't decode: *"},
        // A header the size read accepts, with no pixels behind it: the loader refuses it.
        FailCase{"png_without_pixels", forged_png(10, 10), "doesn't decode: *"},
        FailCase{"svg_not_well_formed", text_bytes("<svg><g></svg>"), "doesn't decode: *"}),
    [](const testing::TestParamInfo<FailCase>& info) { return info.param.name; });

TEST(CheckImage, SizeLimitIsFourMebibytes) {
  // A real picture, since the check at the limit must get through the decoder as well.
  Bytes at_limit = real_png(10, 10);
  at_limit.resize(4'194'304, 0);  // trailing bytes after IEND don't matter to the decoders
  auto checked = check_image(at_limit);
  EXPECT_TRUE(checked.has_value()) << checked.error().to_string();

  // One byte past 4 × 1024 × 1024. The same picture is now refused for its length, and the message
  // gives the exact count.
  at_limit.push_back(0);
  auto over = check_image(at_limit);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().to_string(), "4194305 bytes is more than the 4 MB an image may be");
}

}  // namespace
