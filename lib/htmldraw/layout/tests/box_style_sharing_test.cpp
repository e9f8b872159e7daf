// Text boxes and line breaks share one style among all with the same inherited properties: whichever
// style a box ends up with, it must read its own parent's inherited values.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

#include "htmldraw/layout/box.h"

namespace htmldraw::layout {
namespace {

BoxStyle inter_box(Display display) {
  BoxStyle s;
  s.display = display;
  s.font.families = {"Inter"};
  return s;
}

// The text and line-break boxes of a tree, in document order.
void collect_text(const Box& box, std::vector<const Box*>& out) {
  if (box.is_text() || box.is_line_break()) out.push_back(&box);
  for (auto& child : box.children()) collect_text(*child, out);
}

struct InheritedCase {
  const char* property;
  std::function<void(BoxStyle&)> change;
  std::function<std::string(const BoxStyle&)> shown;
};

const InheritedCase kInherited[] = {
    {"font-size", [](BoxStyle& s) { s.font.size = 21; },
     [](const BoxStyle& s) { return fmt::format("{}", s.font.size); }},
    {"font-family", [](BoxStyle& s) { s.font.families = {"JetBrains Mono"}; },
     [](const BoxStyle& s) { return fmt::format("{}", fmt::join(s.font.families, ",")); }},
    {"font-weight", [](BoxStyle& s) { s.font.weight = 700; },
     [](const BoxStyle& s) { return fmt::format("{}", s.font.weight); }},
    {"white-space", [](BoxStyle& s) { s.white_space = WhiteSpace::Pre; },
     [](const BoxStyle& s) { return fmt::format("{}", static_cast<int>(s.white_space)); }},
    {"tab-size", [](BoxStyle& s) { s.tab_size = 3; },
     [](const BoxStyle& s) { return fmt::format("{}", s.tab_size); }},
    {"text-indent", [](BoxStyle& s) { s.text_indent = Length::make_percent(10); },
     [](const BoxStyle& s) { return fmt::format("{}px {}%", s.text_indent.px, s.text_indent.percent); }},
    {"line-height",
     [](BoxStyle& s) {
       s.line_height = {LineHeight::Kind::Px, 30};
     },
     [](const BoxStyle& s) {
       return fmt::format("{} {}", static_cast<int>(s.line_height.kind), s.line_height.value);
     }},
    {"direction", [](BoxStyle& s) { s.direction = Direction::Rtl; },
     [](const BoxStyle& s) { return fmt::format("{}", static_cast<int>(s.direction)); }},
    {"text-align-last", [](BoxStyle& s) { s.text_align_last = TextAlign::Center; },
     [](const BoxStyle& s) {
       return fmt::format("{}", s.text_align_last ? static_cast<int>(*s.text_align_last) : -1);
     }},
    {"border-spacing", [](BoxStyle& s) { s.table.spacing_x = 4; },
     [](const BoxStyle& s) { return fmt::format("{}", s.table.spacing_x.to_double()); }},
    {"word-break", [](BoxStyle& s) { s.word_break = WordBreak::BreakAll; },
     [](const BoxStyle& s) { return fmt::format("{}", static_cast<int>(s.word_break)); }},
    {"hyphens", [](BoxStyle& s) { s.hyphens = Hyphens::Auto; },
     [](const BoxStyle& s) { return fmt::format("{}", static_cast<int>(s.hyphens)); }},
};

// <div> <span>a</span> <span changed>b<br></span> <span>c</span> d </div>: each run reads its own parent's
// value, though the plain spans' runs and the block's may share one style.
TEST(TextBoxStyle, EachRunReadsItsParentsInheritedValue) {
  for (const auto& c : kInherited) {
    SCOPED_TRACE(c.property);
    BoxStyle changed = inter_box(Display::Inline);
    c.change(changed);
    ASSERT_NE(c.shown(changed), c.shown(inter_box(Display::Inline)));
    BoxTreeBuilder b;
    b.open(inter_box(Display::Block), 0);
    b.open(inter_box(Display::Inline), 1);
    b.text("a");
    b.close();
    b.open(changed, 2);
    b.text("b");
    b.line_break();
    b.close();
    b.open(inter_box(Display::Inline), 3);
    b.text("c");
    b.close();
    b.text("d");
    b.close();
    auto root = b.finish();
    std::vector<const Box*> runs;
    collect_text(*root, runs);
    ASSERT_EQ(runs.size(), 5u);
    for (const Box* run : runs) {
      EXPECT_EQ(c.shown(run->style()), c.shown(run->parent()->style())) << run->text();
      EXPECT_EQ(run->style().display, Display::Inline);
    }
  }
}

// More distinct inherited styles than the builder keeps at hand, in turns: a style let go is made again.
TEST(TextBoxStyle, ManyFontSizesInTurns) {
  BoxTreeBuilder b;
  b.open(inter_box(Display::Block), 0);
  int node = 1;
  for (int round = 0; round < 3; ++round) {
    for (int size = 10; size < 30; ++size) {
      BoxStyle span = inter_box(Display::Inline);
      span.font.size = round == 1 ? 39 - size : size;
      b.open(span, node++);
      b.text("x");
      b.close();
    }
  }
  b.close();
  auto root = b.finish();
  std::vector<const Box*> runs;
  collect_text(*root, runs);
  ASSERT_EQ(runs.size(), 60u);
  for (const Box* run : runs) EXPECT_EQ(run->style().font.size, run->parent()->style().font.size);
}

}  // namespace
}  // namespace htmldraw::layout
