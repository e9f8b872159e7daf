// The shipped faces against headless Chromium's kept pictures and boxes of them, through the repository's
// compare-chromium tool: the same page and fonts, every element with an id within 2 px, and the share of
// differing pixels reported.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "base/testing/peers.h"
#include "face_pages.h"

namespace kirova::faces_test {
namespace {

namespace fs = std::filesystem;

CommandOutput compare_with_chromium(const std::string& page, const std::string& name) {
  const fs::path work = fs::path(KIROVA_BINARY_DIR) / "faces" / "tests" / "chromium" / name;
  fs::create_directories(work);
  // The reference kept of Chromium's drawing is named after the page's file.
  const fs::path file = work / (name + ".html");
  std::ofstream(file) << page;
  const std::string command = std::string(KIROVA_SOURCE_DIR) + "/tools/compare-chromium/compare-chromium '" +
                              file.string() + "' --fonts '" + (faces_dir() / "fonts").string() +
                              "' --render-html '" KIROVA_RENDER_HTML "' --keep '" + work.string() +
                              "' --fail-above 2 --reference '" + KIROVA_SOURCE_DIR +
                              "/tools/compare-chromium/references' 2>&1";
  return run_command(command);
}

// The box line reads "largest box difference: X px"; the pixel line ends "; Y % of pixels differ by more
// than 32". -1 when a line isn't there.
double worst_box(const std::string& output) {
  const std::string label = "largest box difference: ";
  const auto at = output.find(label);
  return at == std::string::npos ? -1 : std::strtod(output.c_str() + at + label.size(), nullptr);
}

double differing_share(const std::string& output) {
  const auto end = output.find(" % of pixels differ by more than 32");
  const auto start = end == std::string::npos ? end : output.rfind("; ", end);
  return start == std::string::npos ? -1 : std::strtod(output.c_str() + start + 2, nullptr);
}

struct Case {
  const char* face;
  const char* situation;
  const char* style = "main";
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.face << " (" << c.style << ") in " << c.situation;
}

class AgainstChromium : public testing::TestWithParam<Case> {};

TEST_P(AgainstChromium, BoxesAgreeWithinTwoPixels) {
  if (!fs::exists(KIROVA_RENDER_HTML)) GTEST_SKIP() << "render-html isn't built (configure tools/)";
  const TestFace face = shipped_face(GetParam().face);
  const std::string style = GetParam().style;
  auto canvas = make_canvas(face);
  ASSERT_TRUE(canvas) << canvas.error().to_string();
  auto page = situation_page(*canvas, face, GetParam().situation, style);
  ASSERT_TRUE(page) << page.error().to_string();

  const auto result = compare_with_chromium(*page, face.id + "-" + style + "-" + GetParam().situation);
  EXPECT_EQ(result.status, 0) << result.output;
  const double worst = worst_box(result.output);
  const double share = differing_share(result.output);
  ASSERT_GE(worst, 0) << result.output;
  ASSERT_GE(share, 0) << result.output;
  EXPECT_LE(worst, 2.0) << result.output;
  RecordProperty("largest_box_difference_px", std::to_string(worst));
  RecordProperty("pixels_differing_percent", std::to_string(share));
  std::cout << face.id << " " << style << " " << GetParam().situation << ": boxes within " << worst << " px, "
            << share << " % of pixels differ by more than 32\n";
  // Gradients (the dark look's accent glow) and shadows don't draw on our side yet: the pictures are
  // held to a few per cent, the boxes exactly.
  EXPECT_LT(share, 5.0) << result.output;
}

INSTANTIATE_TEST_SUITE_P(ShippedFaces, AgainstChromium,
                         testing::Values(Case{"agents", "full"}, Case{"agents", "empty"},
                                         Case{"agents", "full", "grid"}, Case{"agents", "full", "focus"},
                                         Case{"home", "full"}, Case{"home", "full", "morning"},
                                         Case{"example", "full"}),
                         [](const auto& info) {
                           const std::string style = info.param.style;
                           return std::string(info.param.face) + (style == "main" ? "" : "_" + style) + "_" +
                                  info.param.situation;
                         });

}  // namespace
}  // namespace kirova::faces_test
