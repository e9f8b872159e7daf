// The image writers: a JPEG decodes back to the size and colours it was given, 4:2:0; a PNG
// decodes back to the very same bytes.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdlib>

#include "htmldraw/encode/jpeg.h"
#include "htmldraw/encode/png.h"

namespace htmldraw::encode {
namespace {

// Quadrants of red, green, blue and white, plus a transparent white strip at the bottom.
std::vector<std::uint8_t> test_picture(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
      // Halves round down: a width of 33 puts the split at x = 16, so the right side is one pixel
      // wider.
      bool right = x >= width / 2, lower = y >= height / 2;
      std::uint8_t colour[4] = {0, 0, 0, 255};
      if (!right && !lower) colour[0] = 255;
      if (right && !lower) colour[1] = 255;
      if (!right && lower) colour[2] = 255;
      if (right && lower) colour[0] = colour[1] = colour[2] = 255;
      // Runs last so that it overrides the quadrants: at height 72 it covers rows 64 to 71. The
      // subtraction is unsigned, so callers need at least 8 rows.
      if (y >= height - 8) colour[0] = colour[1] = colour[2] = 255, colour[3] = 0;
      std::copy(colour, colour + 4, p);
    }
  }
  return rgba;
}

// Pixels as packed RGB, plus the sampling factors from the header. The chroma factors come from
// component 1 alone.
struct DecodedJpeg {
  std::uint32_t width = 0, height = 0;
  int luma_h = 0, luma_v = 0, chroma_h = 0, chroma_v = 0;
  std::vector<std::uint8_t> rgb;
};

// Decodes with libjpeg, independently of the encoder under test. The standard error manager ends
// the process on a fatal error, so a corrupt stream stops the whole run instead of failing one
// test.
DecodedJpeg decode_jpeg(const std::vector<std::uint8_t>& bytes) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), bytes.size());
  jpeg_read_header(&info, TRUE);
  DecodedJpeg out;
  out.luma_h = info.comp_info[0].h_samp_factor;
  out.luma_v = info.comp_info[0].v_samp_factor;
  out.chroma_h = info.comp_info[1].h_samp_factor;
  out.chroma_v = info.comp_info[1].v_samp_factor;
  // Has to come after jpeg_read_header, which picks a default output colour space, and before
  // jpeg_start_decompress, which fixes it.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = info.output_width;
  out.height = info.output_height;
  out.rgb.resize(std::size_t{out.width} * out.height * 3);
  // jpeg_read_scanlines advances output_scanline, which both moves the row pointer and ends the
  // loop.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = &out.rgb[std::size_t{info.output_scanline} * out.width * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

TEST(JpegTest, DecodesBackToTheSizeAndColours) {
  const std::uint32_t width = 96, height = 72;
  auto jpeg = encode_jpeg(test_picture(width, height), width, height, 88);
  ASSERT_TRUE(jpeg) << jpeg.error();
  // Fatal, so the two indexed reads below stay in range.
  ASSERT_GE(jpeg->size(), 4u);
  EXPECT_EQ((*jpeg)[0], 0xFF);
  EXPECT_EQ((*jpeg)[1], 0xD8);  // SOI

  DecodedJpeg decoded = decode_jpeg(*jpeg);
  EXPECT_EQ(decoded.width, width);
  EXPECT_EQ(decoded.height, height);
  EXPECT_EQ(decoded.luma_h, 2);  // 4:2:0
  EXPECT_EQ(decoded.luma_v, 2);
  EXPECT_EQ(decoded.chroma_h, 1);
  EXPECT_EQ(decoded.chroma_v, 1);
  struct Probe {
    std::uint32_t x, y;
    int r, g, b;
  };
  // At 96×72 the quadrants split at x = 48 and y = 36 and the transparent strip starts at y = 64.
  // The probes keep clear of those edges, where JPEG blurs colours, and the tolerance of 12
  // absorbs the remaining loss.
  const Probe probes[] = {
      {20, 15, 255, 0, 0},     {70, 15, 0, 255, 0}, {20, 45, 0, 0, 255},
      {70, 45, 255, 255, 255}, {40, 68, 0, 0, 0},  // transparent white shows as black
  };
  for (const Probe& p : probes) {
    const std::uint8_t* px = &decoded.rgb[(std::size_t{p.y} * width + p.x) * 3];
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_NEAR(px[0], p.r, 12);
    EXPECT_NEAR(px[1], p.g, 12);
    EXPECT_NEAR(px[2], p.b, 12);
  }
}

TEST(JpegTest, AnOpaquePictureIsReadAsItIs) {
  // Opaque pictures skip the conversion to RGB; the colours must come out the same.
  const std::uint32_t width = 96, height = 72;
  std::vector<std::uint8_t> rgba = test_picture(width, height);
  // Starting at 3 in steps of 4 touches alpha alone. The bottom strip turns opaque white, so row
  // 68 must now decode as white where the test above expects black.
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  auto jpeg = encode_jpeg(rgba, width, height, 88);
  ASSERT_TRUE(jpeg) << jpeg.error();
  DecodedJpeg decoded = decode_jpeg(*jpeg);
  for (std::uint32_t y : {15u, 45u, 68u}) {
    for (std::uint32_t x : {20u, 40u, 70u}) {
      const std::uint8_t* want = &rgba[(std::size_t{y} * width + x) * 4];
      const std::uint8_t* got = &decoded.rgb[(std::size_t{y} * width + x) * 3];
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 12);
    }
  }
}

// Compositing over black happens row by row, for pictures made a strip at a time: a translucent
// picture must give the very bytes of the same picture composited first, whichever rows are opaque.
TEST(JpegTest, TranslucentRowsEncodeAsThePictureOverBlack) {
  const std::uint32_t width = 96, height = 72;
  std::vector<std::uint8_t> rgba = test_picture(width, height);
  for (std::size_t p = 0; p < std::size_t{width} * height; ++p) {
    // Rows 0, 5, ... 70 keep the alpha test_picture gave them, and that is below 255 only from row
    // 64 on. Rows 65 and 70 therefore stay transparent, between opaque rows of the same MCU row.
    if (p / width % 5 != 0) rgba[p * 4 + 3] = 255;  // every fifth row translucent
  }
  std::vector<std::uint8_t> over(rgba.size());
  for (std::size_t p = 0; p < std::size_t{width} * height; ++p) {
    // Adding 127 before dividing by 255 rounds to nearest: a value of 200 at alpha 128 gives 25727
    // / 255 = 100. Alpha 255 returns the colour unchanged and alpha 0 gives black.
    const unsigned a = rgba[p * 4 + 3];
    for (int c = 0; c < 3; ++c)
      over[p * 4 + c] = static_cast<std::uint8_t>((rgba[p * 4 + c] * a + 127) / 255);
    over[p * 4 + 3] = 255;
  }
  auto translucent = encode_jpeg(rgba, width, height, 88);
  auto composited = encode_jpeg(over, width, height, 88);
  ASSERT_TRUE(translucent && composited);
  EXPECT_TRUE(*translucent == *composited);

  // Rows handed over one at a time give what the whole buffer gives.
  auto whole = encode_row_jpeg(rgba, width, height, 88);
  ASSERT_TRUE(whole) << whole.error();
  std::uint32_t asked = 0;
  auto by_rows = encode_row_jpeg(
      [&](std::uint32_t y) {
        // The counter moves on with each call, so a skipped, repeated or reordered row fails here.
        // The returned pointer leads into rgba, which outlives the encoding.
        EXPECT_EQ(y, asked++) << "rows are asked for top to bottom, each once";
        return rgba.data() + std::size_t{y} * width * 4;
      },
      width, height, 88);
  ASSERT_TRUE(by_rows) << by_rows.error();
  EXPECT_TRUE(by_rows->bytes == whole->bytes);
  // The order check inside the callback can't notice rows missing at the end; the final count can.
  EXPECT_EQ(asked, height);
}

// Noise is full of fine detail, which low quality throws away, so the sizes differ widely. The
// quality 95 file must be more than twice as large as the quality 20 one.
TEST(JpegTest, QualityTradesSizeForDetail) {
  const std::uint32_t width = 64, height = 64;
  std::vector<std::uint8_t> noise(std::size_t{width} * height * 4);
  std::uint32_t state = 12345;
  // A fixed seed and wrapping unsigned arithmetic make the same noise on every run. Each byte is
  // taken from bits 16 to 23 of the state, as the low bits of such a generator repeat quickly.
  for (auto& byte : noise) byte = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 16);
  auto low = encode_jpeg(noise, width, height, 20);
  auto high = encode_jpeg(noise, width, height, 95);
  ASSERT_TRUE(low && high);
  EXPECT_LT(low->size() * 2, high->size());
}

TEST(JpegTest, RefusesBadInput) {
  std::vector<std::uint8_t> four_pixels(16, 255);
  // 2 × 3 pixels need 24 bytes and the buffer has 16.
  EXPECT_FALSE(encode_jpeg(four_pixels, 2, 3, 88));
  EXPECT_FALSE(encode_jpeg(four_pixels, 0, 0, 88));
  // Here the empty buffer matches 0 × 5 × 4 = 0 bytes, so a length check alone would let it
  // through; the zero side itself must be refused.
  EXPECT_FALSE(encode_jpeg({}, 0, 5, 88));
  EXPECT_FALSE(encode_jpeg(four_pixels, 2, 2, 0));
  EXPECT_FALSE(encode_jpeg(four_pixels, 2, 2, 101));
  // Both ends of the quality range are accepted, and the same 16 bytes serve as 2×2 or as 4×1.
  EXPECT_TRUE(encode_jpeg(four_pixels, 2, 2, 1));
  EXPECT_TRUE(encode_jpeg(four_pixels, 4, 1, 100));
}

// Rows of MCUs encoded again and spliced in give the very bytes of encoding the new picture whole,
// whichever rows changed, for sizes that fill the last MCU row and sizes that don't.
TEST(RowJpegTest, ReencodedRowsEqualAWholeEncoding) {
  // With 4:2:0 sampling an MCU row is 16 pixel rows tall, so first and end count in steps of 16.
  struct Case {
    std::uint32_t width, height, first, end;  // MCU rows [first, end) change
  };
  // A height of 64 fills four MCU rows exactly; 70 needs a fifth that holds only rows 64 to 69.
  // The ranges cover the first row, the last, some in the middle and the whole picture.
  const Case cases[] = {{96, 64, 0, 1}, {96, 64, 1, 3}, {96, 64, 3, 4},  {96, 64, 0, 4},
                        {50, 70, 4, 5}, {50, 70, 2, 4}, {1280, 48, 1, 2}};
  std::uint32_t state = 99;
  auto noise = [&] { return static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 16); };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " rows " +
                 std::to_string(c.first) + ".." + std::to_string(c.end));
    std::vector<std::uint8_t> before = test_picture(c.width, c.height);
    auto last = encode_row_jpeg(before, c.width, c.height, 88);
    ASSERT_TRUE(last) << last.error();
    // Rounds up: (70 + 15) / 16 = 5, while (64 + 15) / 16 = 4.
    EXPECT_EQ(last->rows.size(), (c.height + 15) / 16);
    std::vector<std::uint8_t> after = before;
    // The last MCU row may reach past the picture: for height 70 and end 5, 80 is cut to 70.
    // Without the cut the loop below would write beyond the buffer.
    const std::uint32_t top = c.first * 16, bottom = std::min(c.height, c.end * 16);
    // Noise goes into alpha as well, so the changed rows are translucent and pass through
    // compositing too.
    for (std::size_t i = std::size_t{top} * c.width * 4; i < std::size_t{bottom} * c.width * 4; ++i) {
      after[i] = noise();
    }
    auto spliced = reencode_rows(*last, after, c.width, c.height, 88, c.first, c.end);
    ASSERT_TRUE(spliced) << spliced.error();
    auto from_rows = reencode_rows(
        *last, [&](std::uint32_t y) { return after.data() + std::size_t{y} * c.width * 4; }, c.width,
        c.height, 88, c.first, c.end);
    ASSERT_TRUE(from_rows) << from_rows.error();
    EXPECT_TRUE(from_rows->bytes == spliced->bytes);
    // The reference is a fresh encoding of the changed picture. Equal bytes mean the kept rows and
    // the spliced ones join without a trace.
    auto whole = encode_row_jpeg(after, c.width, c.height, 88);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_TRUE(spliced->bytes == whole->bytes);
    EXPECT_EQ(decode_jpeg(spliced->bytes).width, c.width);
  }
  auto last = encode_row_jpeg(test_picture(96, 64), 96, 64, 88);
  ASSERT_TRUE(last);
  // A height of 64 has MCU rows 0 to 3, so an end of 5 is out of range. A height of 60 also makes
  // four MCU rows, so the next refusal can't rest on the row count alone.
  EXPECT_FALSE(reencode_rows(*last, test_picture(96, 64), 96, 64, 88, 2, 5));
  EXPECT_FALSE(reencode_rows(*last, test_picture(96, 60), 96, 60, 88, 0, 1)) << "another size";
  EXPECT_FALSE(reencode_rows(*last, test_picture(96, 64), 96, 64, 80, 0, 1)) << "another quality";
}

// Rows in cairo's byte order give the bytes of the same picture in RGBA, translucent rows included.
TEST(RowJpegTest, BgraRowsEncodeAsTheSameRgbaPicture) {
  for (auto [width, height] : {std::pair{96u, 64u}, std::pair{50u, 70u}}) {
    std::vector<std::uint8_t> rgba = test_picture(width, height);
    std::uint32_t state = 7;
    // The upper half becomes noise in colour and alpha, giving many partial alphas; the lower half
    // keeps the flat quadrants and the transparent strip.
    for (std::size_t i = 0; i < rgba.size() / 2; ++i) {
      rgba[i] = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 16);
    }
    std::vector<std::uint8_t> bgra = rgba;
    // Swapping bytes 0 and 2 of each pixel exchanges red and blue; green and alpha keep their
    // places.
    for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    // The row callback holds a reference to the vector, so the vector must outlive the call that
    // uses it; width is copied.
    auto row_of = [width](const std::vector<std::uint8_t>& p) {
      return [&p, width](std::uint32_t y) { return p.data() + std::size_t{y} * width * 4; };
    };
    auto straight = encode_row_jpeg(rgba, width, height, 88);
    auto swapped = encode_row_jpeg(row_of(bgra), width, height, 88, PixelOrder::bgra);
    ASSERT_TRUE(straight && swapped);
    EXPECT_TRUE(straight->bytes == swapped->bytes) << width << "x" << height;
    // Encodes MCU row 1, pixel rows 16 to 31, again from unchanged pixels in the other byte order.
    // Splicing it into the RGBA result must therefore change nothing.
    auto again = reencode_rows(*straight, row_of(bgra), width, height, 88, 1, 2, PixelOrder::bgra);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->bytes == straight->bytes);
  }
}

TEST(PngTest, DecodesBackToTheSameBytes) {
  const std::uint32_t width = 33, height = 17;  // odd sizes catch stride mistakes
  auto rgba = test_picture(width, height);
  // Pixel 5 of the top row; the picture otherwise has only alpha 0 and 255.
  rgba[5 * 4 + 3] = 77;  // some partial alpha
  auto png = encode_png(rgba, width, height);
  ASSERT_TRUE(png) << png.error();

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, png->data(), png->size())) << image.message;
  // Set between the two read calls: the first fills in the file's own format, and this one decides
  // both what PNG_IMAGE_SIZE returns, 33 × 17 × 4 = 2244 bytes, and what the second call writes.
  image.format = PNG_FORMAT_RGBA;
  EXPECT_EQ(image.width, width);
  EXPECT_EQ(image.height, height);
  std::vector<std::uint8_t> back(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr)) << image.message;
  // The transparent strip must come back white, so colour under zero alpha has to survive;
  // premultiplying on the way would turn it black.
  EXPECT_EQ(back, rgba);
}

TEST(PngTest, RefusesBadInput) {
  std::vector<std::uint8_t> four_pixels(16, 255);
  EXPECT_FALSE(encode_png(four_pixels, 3, 2));
  EXPECT_FALSE(encode_png(four_pixels, 0, 4));
}

}  // namespace
}  // namespace htmldraw::encode
