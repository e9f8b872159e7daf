// The picture loader and DrawImage: every bitmap format and SVG decodes to the right size and draws
// its colours into the target rectangle; what isn't a picture is refused with a reason.
#include "htmldraw/paint/image.h"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <string>

#include "htmldraw/paint/raster.h"
#include "pixels.h"

namespace htmldraw::paint {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A w × h picture: left half opaque red, right half opaque blue.
Bytes halves_rgba(int w, int h) {
  Bytes rgba(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      bool left = x < w / 2;
      p[0] = left ? 255 : 0, p[1] = 0, p[2] = left ? 0 : 255, p[3] = 255;
    }
  }
  return rgba;
}

Bytes png_of(int w, int h) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = w, png.height = h, png.format = PNG_FORMAT_RGBA;
  Bytes rgba = halves_rgba(w, h);
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&png, out.data(), &size, 0, rgba.data(), 0, nullptr);
  out.resize(size);
  return out;
}

Bytes jpeg_of(int w, int h) {
  tjhandle jpeg = tjInitCompress();
  Bytes rgba = halves_rgba(w, h);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(jpeg, rgba.data(), w, 0, h, TJPF_RGBA, &out, &size, TJSAMP_444, 95, 0);
  Bytes bytes(out, out + size);
  tjFree(out);
  tjDestroy(jpeg);
  return bytes;
}

Bytes webp_of(int w, int h) {
  Bytes rgba = halves_rgba(w, h);
  std::uint8_t* out = nullptr;
  std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
  Bytes bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

// A 2 × 1 GIF: colour 0 red, colour 1 blue, written out by hand.
Bytes gif_2x1() {
  return {'G',  'I', 'F',  '8',  '9', 'a', 2, 0, 1, 0, 0x80, 0, 0,  // screen 2×1, global table of 2
          255,  0,   0,    0,    0,   255,                          // red, blue
          0x2C, 0,   0,    0,    0,   2,   0, 1, 0, 0,              // image at 0,0 size 2×1
          2,    2,   0x44, 0x0A, 0,                                 // LZW min 2; codes clear,0,1,end
          0x3B};
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Picture draw_into(const Image& image, Rect rect) {
  DisplayList list;
  list.add(DrawImage{rect, std::make_shared<Image>(image)});
  auto picture = raster(list, 40, 20);
  EXPECT_TRUE(picture) << picture.error();
  return picture ? *picture : Picture{};
}

TEST(LoadImage, BitmapsDecodeAndDrawScaledIntoTheirRectangle) {
  struct Case {
    const char* name;
    Bytes bytes;
    float width, height;
    int tolerance;
  };
  const Case cases[] = {
      {"png", png_of(8, 4), 8, 4, 0},
      {"jpeg", jpeg_of(16, 8), 16, 8, 40},
      {"webp", webp_of(8, 4), 8, 4, 0},
      {"gif", gif_2x1(), 2, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = load_image(c.bytes);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ((*image)->kind, Image::Kind::bitmap);
    EXPECT_EQ((*image)->width, c.width);
    EXPECT_EQ((*image)->height, c.height);
    Picture picture = draw_into(**image, {0, 0, 40, 20});
    EXPECT_TRUE(testing::near(testing::pixel(picture, 5, 10), testing::red, c.tolerance))
        << testing::pixel(picture, 5, 10);
    EXPECT_TRUE(testing::near(testing::pixel(picture, 35, 10), testing::blue, c.tolerance))
        << testing::pixel(picture, 35, 10);
  }
}

TEST(LoadImage, SvgDrawsAtItsLaidOutSizeWhateverItDeclares) {
  // A declared size far beyond any canvas: only the target rectangle is ever drawn.
  auto image = load_image(text(R"(<svg xmlns="http://www.w3.org/2000/svg" width="1000000" height="500000"
      viewBox="0 0 2 1"><rect width="1" height="1" fill="red"/><rect x="1" width="1" height="1" fill="blue"/></svg>)"));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ((*image)->kind, Image::Kind::svg);
  EXPECT_EQ((*image)->width, 1000000);
  Picture picture = draw_into(**image, {0, 0, 40, 20});
  EXPECT_TRUE(testing::near(testing::pixel(picture, 5, 10), testing::red, 0));
  EXPECT_TRUE(testing::near(testing::pixel(picture, 35, 10), testing::blue, 0));
}

// A root whose width or height is a percentage has no size of its own, and its viewport is the rectangle it
// is drawn into, as browsers draw it: the halves fill the rectangle (they were drawn into a quarter-width
// strip in the middle, a share of the rectangle fitted into it). Quotes, a prolog and a comment naming the
// attributes don't throw the root's attributes off.
TEST(LoadImage, AnSvgSizedInPercentagesFillsTheRectangleItIsDrawnInto) {
  const char* documents[] = {
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="25%" height="50%">)",
      R"(<?xml version="1.0"?><!-- width="10%" --><svg xmlns='http://www.w3.org/2000/svg' height = ' 50% '>)",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="40%" data-note="a > b">)",
  };
  for (const char* start : documents) {
    SCOPED_TRACE(start);
    auto image = load_image(text(std::string(start) +
                                 R"(<rect width="100%" height="50%" fill="red"/>)"
                                 R"(<rect y="50%" width="100%" height="50%" fill="blue"/></svg>)"));
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ((*image)->width, 0);
    EXPECT_EQ((*image)->height, 0);
    Picture picture = draw_into(**image, {0, 0, 16, 20});
    for (int x : {1, 8, 14}) {
      EXPECT_TRUE(testing::near(testing::pixel(picture, x, 3), testing::red, 0)) << x;
      EXPECT_TRUE(testing::near(testing::pixel(picture, x, 16), testing::blue, 0)) << x;
    }
  }
}

TEST(LoadImage, WhatIsNoPictureIsRefusedWithAReason) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes truncated_png = png_of(8, 4);
  truncated_png.resize(40);
  const Case cases[] = {
      {"text", text("hello, this is not a picture")},
      {"empty", {}},
      {"truncated png", truncated_png},
      {"png magic only", text("\x89PNG\r\n\x1a\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = load_image(c.bytes);
    ASSERT_FALSE(image);
    EXPECT_FALSE(image.error().empty());
  }
}

TEST(LoadImage, BitmapsPastTheSideLimitAreRefusedBeforeDecoding) {
  // A PNG header claiming 20000 × 1 px; the pixels are never allocated.
  Bytes header = png_of(8, 4);
  header[16] = 0, header[17] = 0, header[18] = 0x4E, header[19] = 0x20;  // IHDR width = 20000
  auto image = load_image(header);
  ASSERT_FALSE(image);
}

}  // namespace
}  // namespace htmldraw::paint
