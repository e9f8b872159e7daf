// The browser-measured block, flex and grid cases once more, this time as the library sees a page: each case
// is written out as HTML with inline styles, parsed, styled, laid out and measured with the real Ahem font.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include <fmt/format.h>

#include "../../layout/tests/conformance_case.h"
#include "htmldraw/page/page.h"

namespace htmldraw {
namespace {

using layout::testing::ConformanceCase;
using layout::testing::XmlElement;

// Raise as the pipeline improves.
constexpr double kBlockFloor = 0.982;
constexpr double kFlexFloor = 0.943;
constexpr double kGridFloor = 0.983;
constexpr double kBlockGridFloor = 1.0;
constexpr double kGridFlexFloor = 1.0;
constexpr double kTableFloor = 1.0;
constexpr double kMulticolFloor = 1.0;

std::filesystem::path conformance_root() {
  return std::filesystem::path(KIROVA_SOURCE_DIR) / ".." / "shared" / "conformance" / "layout";
}

// One case as a page. Unknown attributes are written as they are; the style engine drops what it can't use.
std::string page_for(const ConformanceCase& c) {
  std::string html = "<!DOCTYPE html><html><head><style>html,body{margin:0;padding:0}body{display:flow-root}";
  html += c.viewport_width ? fmt::format("body{{width:{}px}}", *c.viewport_width) : "body{width:max-content}";
  if (c.viewport_height) html += fmt::format("body{{height:{}px}}", *c.viewport_height);
  html += "</style></head><body>";
  int number = 0;
  layout::testing::walk_open_close(
      *c.input_root,
      [&](const XmlElement& e) {
        std::string style = "display:flex;box-sizing:border-box;position:relative;";
        for (const auto& [key, value] : e.attributes) {
          // A side's width, drawn solid; the table properties named border-… are set as they are.
          if (key.starts_with("border-") && key != "border-collapse" && key != "border-spacing") {
            style += fmt::format("{}-width:{};{}-style:solid;", key, value, key);
          } else {
            style += fmt::format("{}:{};", key, value);
          }
        }
        if (e.name == "text") style += "font-family:Ahem;font-size:10px;line-height:1;";
        // The reference engine lays the root out on its own: a block root keeps its children's margins.
        if (&e == c.input_root && style.find("display:block;") != std::string::npos)
          style += "display:flow-root;";
        html += fmt::format("<div id=\"n{}\" style=\"{}\">", number++, style);
        if (e.name == "text") html += e.text;
        return true;
      },
      [&](const XmlElement&) { html += "</div>"; });
  html += "</body></html>";
  return html;
}

class HtmlConformance : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(conformance_root()))
      GTEST_SKIP() << "no conformance cases at " << conformance_root();
    std::ifstream in(conformance_root() / "ahem.woff2", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto added = fonts_.add(std::move(bytes));
    ASSERT_TRUE(added.has_value()) << added.error();
  }

  bool passes(const std::filesystem::path& file, std::string& why) {
    auto c = layout::testing::read_case(file);
    if (!c) {
      why = c.error();
      return false;
    }
    auto page = prepare_page(page_for(*c));
    if (!page) {
      why = page.error();
      return false;
    }
    auto measured = measure(*page, {fonts_, Viewport{}, nullptr});
    if (!measured) {
      why = measured.error();
      return false;
    }
    std::size_t count = c->expected.size();
    std::vector<layout::testing::MeasuredBox> boxes(count);
    std::vector<std::pair<float, float>> absolute(count);
    std::vector<bool> found(count, false);
    for (const auto& box : measured->boxes) {
      if (box.id.size() < 2 || box.id[0] != 'n') continue;
      std::size_t i = std::stoul(box.id.substr(1));
      if (i >= count) continue;
      absolute[i] = {box.transform.e, box.transform.f};
      boxes[i].width = box.width;
      boxes[i].height = box.height;
      found[i] = true;
    }
    // Parents come before children in pre-order; find each node's parent by walking the input again.
    auto elements = layout::testing::elements_in_order(*c->input_root);
    std::map<const XmlElement*, int> index;
    for (std::size_t i = 0; i < elements.size(); ++i) index[elements[i]] = static_cast<int>(i);
    for (std::size_t i = 0; i < elements.size(); ++i) {
      for (const auto& child : elements[i]->children) boxes[index[child.get()]].parent = static_cast<int>(i);
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!found[i]) continue;
      int p = boxes[i].parent;
      auto parent_origin = p >= 0 ? absolute[p] : std::pair<float, float>{0, 0};
      boxes[i].x = absolute[i].first - parent_origin.first;
      boxes[i].y = absolute[i].second - parent_origin.second;
    }
    if (auto mismatch = layout::testing::compare_boxes(*c, boxes)) {
      why = *mismatch;
      return false;
    }
    return true;
  }

  double run_group(const std::string& group) { return run_cases(group, conformance_root() / "xml" / group); }

  double run_cases(const std::string& group, const std::filesystem::path& folder) {
    auto files = layout::testing::ltr_cases(folder);
    std::size_t passed = 0;
    bool verbose = std::getenv("HTMLDRAW_CONFORMANCE_VERBOSE") != nullptr;
    for (const auto& file : files) {
      std::string why;
      if (passes(file, why)) {
        ++passed;
      } else if (verbose) {
        std::cout << "FAIL " << group << "/" << file.filename().string() << ": " << why << "\n";
      }
    }
    double share = files.empty() ? 0 : static_cast<double>(passed) / static_cast<double>(files.size());
    std::cout << group << " (as pages): " << passed << " of " << files.size() << " cases pass ("
              << share * 100 << " %)\n";
    return share;
  }

  text::FontCollection fonts_;
};

TEST_F(HtmlConformance, BlockAndFlexGroupsHoldTheirFloor) {
  EXPECT_GE(run_group("block"), kBlockFloor);
  EXPECT_GE(run_group("flex"), kFlexFloor);
}

TEST_F(HtmlConformance, GridGroupsHoldTheirFloor) {
  EXPECT_GE(run_group("grid"), kGridFloor);
  EXPECT_GE(run_group("blockgrid"), kBlockGridFloor);
  EXPECT_GE(run_group("gridflex"), kGridFlexFloor);
}

// Table cases of our own, measured in Chromium by tools/compare-chromium/measure-conformance-cases.
TEST_F(HtmlConformance, TableCasesPass) {
  const auto folder = std::filesystem::path(KIROVA_SOURCE_DIR) / "lib" / "htmldraw" / "page" / "tests" /
                      "data" / "conformance" / "table";
  EXPECT_GE(run_cases("table", folder), kTableFloor);
}

// Multi-column cases of our own, measured the same way.
TEST_F(HtmlConformance, MulticolCasesPass) {
  const auto folder = std::filesystem::path(KIROVA_SOURCE_DIR) / "lib" / "htmldraw" / "page" / "tests" /
                      "data" / "conformance" / "multicol";
  EXPECT_GE(run_cases("multicol", folder), kMulticolFloor);
}

}  // namespace
}  // namespace htmldraw
