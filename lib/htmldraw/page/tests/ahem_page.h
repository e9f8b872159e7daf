// The page tests that measure and draw in Ahem (every glyph a 10 px square at font-size 10px), so boxes
// and pixels can be written out exactly: the font, the viewport, and a page's boxes and picture.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "../../text/tests/font_files.h"
#include "htmldraw/page/page.h"

namespace htmldraw::testing {

using Rgb = std::array<int, 3>;

class AhemPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string ahem = text::testing::ahem_path();
    if (!std::filesystem::exists(ahem)) GTEST_SKIP() << "no Ahem test font at " << ahem;
    ASSERT_TRUE(fonts_.add(text::testing::read_bytes(ahem)).has_value());
  }

  RenderSetup setup(std::uint32_t width, std::uint32_t height) {
    Viewport viewport;
    viewport.width = width;
    viewport.height = height;
    return {fonts_, viewport, nullptr};
  }

  Measurement measured_html(const std::string& html, std::uint32_t width, std::uint32_t height) {
    auto p = prepare_page(html);
    EXPECT_TRUE(p.has_value());
    auto m = measure(*p, setup(width, height));
    EXPECT_TRUE(m.has_value());
    return m.value_or(Measurement{});
  }

  paint::Picture drawn_html(const std::string& html, std::uint32_t width, std::uint32_t height) {
    auto picture = render_html(html, {}, setup(width, height));
    EXPECT_TRUE(picture.has_value());
    return picture.value_or(paint::Picture{});
  }

  // Out of the picture: {-1, -1, -1}.
  static Rgb pixel(const paint::Picture& p, std::uint32_t x, std::uint32_t y) {
    if (x >= p.width || y >= p.height) return {-1, -1, -1};
    const auto* px = &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
    return {px[0], px[1], px[2]};
  }

  text::FontCollection fonts_;
};

}  // namespace htmldraw::testing
