// A face-like page through the whole pipeline twice: tw attributes through our parser, and class attributes
// with the CSS the real Tailwind made for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "htmldraw/page/page.h"

namespace htmldraw {
namespace {

// Reads in binary mode so that font bytes arrive unaltered. A file that can't be opened gives an
// empty string rather than an error, so callers have to check.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The boxes and the pixels must be the same.
TEST(TailwindFace, TwAttributesDrawAsTailwindsOwnCss) {
  text::FontCollection fonts;
  for (const char* file : {"/usr/share/fonts/opentype/inter/Inter-Regular.otf",
                           "/usr/share/fonts/opentype/inter/Inter-Medium.otf",
                           "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
                           "/usr/share/fonts/opentype/inter/Inter-Bold.otf",
                           "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf"}) {
    // One missing font skips the whole test, while a font that is present but can't be added fails
    // it.
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no font " << file;
    std::string bytes = read_text(file);
    ASSERT_TRUE(fonts.add(std::vector<std::uint8_t>(bytes.begin(), bytes.end())).has_value()) << file;
  }
  std::filesystem::path data(KIROVA_TEST_DATA);
  std::string body = read_text(data / "tailwind_face.html");
  ASSERT_FALSE(body.empty());
  auto with = [&](std::string_view attribute) {
    std::string html = body;
    // Only the four letters of the placeholder are replaced and the equals sign stays, so ATTR="x"
    // becomes tw="x" or class="x". The search resumes at the replaced spot, and ends because
    // neither name contains the placeholder.
    for (auto at = html.find("ATTR="); at != std::string::npos; at = html.find("ATTR=", at)) {
      html.replace(at, 4, attribute);
    }
    return html;
  };
  auto ours = prepare_page(with("tw"));
  auto theirs = prepare_page(with("class"), read_text(data / "tailwind_face.css"));
  ASSERT_TRUE(ours.has_value() && theirs.has_value());
  // Both pages share one setup, so a difference can only come from their markup and styles.
  RenderSetup setup{fonts, Viewport{}, nullptr};
  auto a = measure(*ours, setup);
  auto b = measure(*theirs, setup);
  ASSERT_TRUE(a.has_value() && b.has_value());
  ASSERT_EQ(a->boxes.size(), b->boxes.size());
  int compared = 0;
  for (std::size_t i = 0; i < a->boxes.size(); ++i) {
    const ElementBox &x = a->boxes[i], &y = b->boxes[i];
    // Boxes are paired by index, so the ids must agree before the geometry means anything.
    ASSERT_EQ(x.id, y.id);
    if (x.id.empty()) continue;
    ++compared;
    EXPECT_EQ(x.transform.e, y.transform.e) << x.id;
    EXPECT_EQ(x.transform.f, y.transform.f) << x.id;
    EXPECT_EQ(x.width, y.width) << x.id;
    EXPECT_EQ(x.height, y.height) << x.id;
  }
  // Keeps the loop from passing with hardly any boxes compared.
  EXPECT_GT(compared, 20);
  auto pa = render(*ours, setup);
  auto pb = render(*theirs, setup);
  ASSERT_TRUE(pa.has_value() && pb.has_value());
  // Also covers what the loop leaves out, such as colours and boxes without an id.
  EXPECT_TRUE(pa->rgba == pb->rgba);
}

}  // namespace
}  // namespace htmldraw
