// Box tree fix-ups and inline layout (white space, breaking, alignment) on a fixed-advance font, where every
// character is a square of the font size, so positions can be checked by hand.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fixed_advance_measurer.h"
#include "htmldraw/layout/formatting_context.h"

namespace htmldraw::layout {
namespace {

BoxStyle block_style() {
  BoxStyle s;
  s.display = Display::Block;
  s.font.size = 10;
  s.line_height = {LineHeight::Kind::Number, 1};
  return s;
}

struct Laid {
  std::unique_ptr<Box> root;
  LayoutState state;
};

// The tree the builder holds, laid out in a wide viewport.
Laid lay_out_built(BoxTreeBuilder& builder) {
  Laid laid{builder.finish(), {}};
  testing::FixedAdvanceMeasurer measurer;
  LayoutContext context(measurer);
  layout_tree(*laid.root, context, laid.state,
              {AvailableSize::definite(1000), AvailableSize::definite(1000)});
  return laid;
}

// A block of `width` px holding one text, laid out in a wide viewport.
Laid lay_out_text(const std::string& text, double width, WhiteSpace ws, TextAlign align = TextAlign::Start) {
  BoxTreeBuilder builder;
  BoxStyle style = block_style();
  style.width = Length::make_px(width);
  style.white_space = ws;
  style.text_align = align;
  builder.open(style, 0);
  builder.text(text);
  builder.close();
  return lay_out_built(builder);
}

std::vector<std::string> lines_of(const Laid& laid) {
  std::vector<std::string> lines;
  const auto* fragments = laid.state.fragments(*laid.root);
  if (!fragments) return lines;
  CSSPixels last_y = -1;
  for (const auto& f : *fragments) {
    if (f.rect.y != last_y) lines.emplace_back();
    lines.back() += f.text;
    last_y = f.rect.y;
  }
  return lines;
}

TEST(InlineLayout, WhiteSpaceModesCollapseAndBreakAsCssSays) {
  struct Case {
    const char* name;
    WhiteSpace ws;
    std::string text;
    double width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"normal collapses runs and wraps", WhiteSpace::Normal, "  aa   bb\ncc  ", 50, {"aa bb", "cc"}},
      {"normal drops trailing space at a wrap", WhiteSpace::Normal, "aaa bbb", 40, {"aaa", "bbb"}},
      {"nowrap collapses but never wraps", WhiteSpace::NoWrap, "aa  bb cc", 20, {"aa bb cc"}},
      {"pre keeps spaces and newlines", WhiteSpace::Pre, " a  b\nc", 10, {" a  b", "c"}},
      {"pre-wrap keeps spaces and wraps", WhiteSpace::PreWrap, "aa  bb", 30, {"aa  ", "bb"}},
      {"pre-line collapses spaces, keeps newlines", WhiteSpace::PreLine, "a   b \n  c", 100, {"a b", "c"}},
      {"an unbreakable word overflows its own line", WhiteSpace::Normal, "aaaaaa b", 30, {"aaaaaa", "b"}},
  };
  for (const auto& c : cases) {
    auto laid = lay_out_text(c.text, c.width, c.ws);
    EXPECT_EQ(lines_of(laid), c.lines) << c.name;
    EXPECT_EQ(laid.state.get(*laid.root).content_height, 10 * c.lines.size()) << c.name;
  }
}

TEST(InlineLayout, TextAlignShiftsEachLineByItsFreeSpace) {
  struct Case {
    TextAlign align;
    CSSPixels first_x;
  };
  for (auto c : {Case{TextAlign::Start, 0}, Case{TextAlign::Center, 35}, Case{TextAlign::Right, 70}}) {
    auto laid = lay_out_text("abc", 100, WhiteSpace::Normal, c.align);
    const auto* fragments = laid.state.fragments(*laid.root);
    ASSERT_TRUE(fragments && fragments->size() == 1);
    EXPECT_EQ(fragments->front().rect.x, c.first_x);
    EXPECT_EQ(fragments->front().rect.width, 30);
  }
}

// The first line starts text-indent in (a negative one hangs it out); a justified line spreads its free
// room over its spaces, word by word, while the last line takes text-align-last, or the start.
TEST(InlineLayout, IndentAndJustifyPlaceTheWords) {
  struct Case {
    const char* name;
    Length indent;
    TextAlign align;
    std::optional<TextAlign> last;
    std::vector<std::pair<std::string, Rect>> fragments;
  };
  const Case cases[] = {
      {"indented, justified: 10 px over two spaces",
       Length::make_px(20),
       TextAlign::Justify,
       std::nullopt,
       {{"aa ", {20, 0, 35, 10}},
        {"bb ", {55, 0, 35, 10}},
        {"cc", {90, 0, 20, 10}},
        {"dd", {0, 10, 20, 10}}}},
      {"a percentage of the width, the last line centred",
       Length::make_percent(20),
       TextAlign::Justify,
       TextAlign::Center,
       {{"aa ", {22, 0, 34, 10}},
        {"bb ", {56, 0, 34, 10}},
        {"cc", {90, 0, 20, 10}},
        {"dd", {45, 10, 20, 10}}}},
      {"hanging, not justified: one fragment a line",
       Length::make_px(-10),
       TextAlign::Start,
       std::nullopt,
       {{"aa bb cc dd", {-10, 0, 110, 10}}}},
  };
  for (const auto& c : cases) {
    BoxTreeBuilder builder;
    BoxStyle style = block_style();
    style.width = Length::make_px(110);
    style.text_indent = c.indent;
    style.text_align = c.align;
    style.text_align_last = c.last;
    builder.open(style, 0);
    builder.text("aa bb cc dd");
    builder.close();
    auto laid = lay_out_built(builder);
    std::vector<std::pair<std::string, Rect>> fragments;
    for (const auto& f : *laid.state.fragments(*laid.root)) fragments.emplace_back(f.text, f.rect);
    ASSERT_EQ(fragments.size(), c.fragments.size()) << c.name;
    for (std::size_t i = 0; i < fragments.size(); ++i) {
      EXPECT_EQ(fragments[i].first, c.fragments[i].first) << c.name << " " << i;
      const Rect& got = fragments[i].second;
      const Rect& want = c.fragments[i].second;
      EXPECT_EQ(got.x, want.x) << c.name << " " << i;
      EXPECT_EQ(got.y, want.y) << c.name << " " << i;
      EXPECT_EQ(got.width, want.width) << c.name << " " << i;
    }
  }
}

// An inline-block of automatic width is measured at its min- and max-content widths before it is laid out
// at the width it gets; its content is collected once for all three. What depends on the room (a
// percentage padding of an inline box inside it) must still come from the last: the lines equal those of
// the same inline-block given that width outright, which is never measured.
TEST(InlineLayout, ABoxMeasuredBeforeItIsLaidOutGetsTheLinesOfItsFinalWidth) {
  auto lay_out = [](std::optional<double> width) {
    BoxTreeBuilder builder;
    builder.open(block_style(), 0);
    BoxStyle inline_block = block_style();
    inline_block.display = Display::InlineBlock;
    if (width) inline_block.width = Length::make_px(*width);
    builder.open(inline_block, 1);
    builder.text("aa ");
    BoxStyle span = block_style();
    span.display = Display::Inline;
    span.padding.left = Length::make_percent(10);
    builder.open(span, 2);
    builder.text("bb cc");
    builder.close();
    builder.close();
    builder.close();
    return lay_out_built(builder);
  };
  auto fragments_of = [](const Laid& laid) {
    const Box& inline_block = *laid.root->children().at(0);
    std::vector<std::pair<std::string, Rect>> out;
    if (const auto* fragments = laid.state.fragments(inline_block)) {
      for (const auto& f : *fragments) out.emplace_back(f.text, f.rect);
    }
    return std::pair{laid.state.get(inline_block).content_width, out};
  };
  const auto [width, measured] = fragments_of(lay_out(std::nullopt));
  // Max-content: eight characters, with no room yet for the percentage to resolve against.
  ASSERT_EQ(width, 80);
  const auto [given_width, given] = fragments_of(lay_out(80));
  ASSERT_EQ(given_width, 80);
  ASSERT_EQ(measured.size(), given.size());
  for (std::size_t i = 0; i < given.size(); ++i) {
    EXPECT_EQ(measured[i].first, given[i].first) << i;
    EXPECT_EQ(measured[i].second.x, given[i].second.x) << measured[i].first;
    EXPECT_EQ(measured[i].second.y, given[i].second.y) << measured[i].first;
  }
  // The padding took 10 % of the final 80 px: "bb" starts 8 px after "aa ".
  ASSERT_GE(given.size(), 2u);
  EXPECT_EQ(given[1].second.x - given[0].second.x, 38);
}

TEST(BoxTree, InlineRunsBesideBlocksGetAnonymousBlocks) {
  BoxTreeBuilder builder;
  builder.open(block_style(), 0);
  builder.text("before");
  builder.open(block_style(), 1);
  builder.close();
  builder.text("  \n ");  // collapsible white space between blocks makes no box
  builder.open(block_style(), 2);
  builder.close();
  builder.close();
  auto root = builder.finish();
  ASSERT_EQ(root->children().size(), 3u);
  EXPECT_EQ(root->children()[0]->kind(), Box::Kind::Anonymous);
  EXPECT_TRUE(root->children()[0]->children_are_inline());
  EXPECT_EQ(root->children()[1]->node(), 1);
  EXPECT_EQ(root->children()[2]->node(), 2);
}

TEST(BoxTree, FlexItemsAreBlockifiedAndTextIsWrapped) {
  BoxStyle flex = block_style();
  flex.display = Display::Flex;
  BoxStyle span = block_style();
  span.display = Display::Inline;
  BoxTreeBuilder builder;
  builder.open(flex, 0);
  builder.open(span, 1);
  builder.text("x");
  builder.close();
  builder.text("loose text");
  builder.close();
  auto root = builder.finish();
  ASSERT_EQ(root->children().size(), 2u);
  EXPECT_EQ(root->children()[0]->style().display, Display::Block);
  EXPECT_TRUE(root->children()[0]->children_are_inline());
  EXPECT_EQ(root->children()[1]->kind(), Box::Kind::Anonymous);
}

TEST(BoxTree, NestingBeyondTheCapIsCountedNotBuiltAndLaysOutSafely) {
  constexpr int kDepth = 100000;
  BoxTreeBuilder builder;
  for (int i = 0; i < kDepth; ++i) builder.open(block_style(), i);
  builder.text("deep");
  for (int i = 0; i < kDepth; ++i) builder.close();
  auto root = builder.finish();
  EXPECT_EQ(builder.elements_over_depth_cap(), kDepth - BoxTreeBuilder::kDefaultMaxDepth);
  testing::FixedAdvanceMeasurer measurer;
  LayoutContext context(measurer);
  LayoutState state;
  layout_tree(*root, context, state, {AvailableSize::definite(100), AvailableSize::definite(100)});
  EXPECT_EQ(state.get(*root).border_box_width(), 100);
}

}  // namespace
}  // namespace htmldraw::layout
