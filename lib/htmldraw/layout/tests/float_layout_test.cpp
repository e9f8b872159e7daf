// Floats and containment in whole layouts, built box by box: where `float` applies, how size containment
// sizes a box, and that nested margins don't make the floats inside boxes be placed again and again.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "fixed_advance_measurer.h"
#include "htmldraw/layout/formatting_context.h"

namespace htmldraw::layout {
namespace {

BoxStyle block(double width = -1, double height = -1) {
  BoxStyle s;
  s.display = Display::Block;
  s.box_sizing = BoxSizing::BorderBox;
  s.font.size = 10;
  s.line_height = {LineHeight::Kind::Number, 1};
  if (width >= 0) s.width = Length::make_px(width);
  if (height >= 0) s.height = Length::make_px(height);
  return s;
}

BoxStyle floated(FloatSide side, double width, double height) {
  BoxStyle s = block(width, height);
  s.float_side = side;
  return s;
}

struct LaidTree {
  std::unique_ptr<Box> root;
  LayoutState state;
  int relayouts_left = 0;
  std::vector<const Box*> by_node;

  const UsedValues& of(int node) const { return state.get(*by_node.at(static_cast<std::size_t>(node))); }
};

// Lays out the tree `build` makes with the builder, in a 400 px wide viewport.
LaidTree lay_out(const std::function<void(BoxTreeBuilder&)>& build) {
  BoxTreeBuilder builder;
  build(builder);
  LaidTree laid;
  laid.root = builder.finish();
  std::vector<const Box*> pending{laid.root.get()};
  while (!pending.empty()) {
    const Box* box = pending.back();
    pending.pop_back();
    if (box->node() >= 0) {
      if (laid.by_node.size() <= static_cast<std::size_t>(box->node()))
        laid.by_node.resize(static_cast<std::size_t>(box->node()) + 1);
      laid.by_node[static_cast<std::size_t>(box->node())] = box;
    }
    for (const auto& child : box->children()) pending.push_back(child.get());
  }
  testing::FixedAdvanceMeasurer measurer;
  LayoutContext context(measurer);
  layout_tree(*laid.root, context, laid.state, {AvailableSize::definite(400), AvailableSize::indefinite()});
  laid.relayouts_left = context.float_relayouts_left;
  return laid;
}

// `float` floats a box only in a block container and never a positioned one; elsewhere the box stays in
// its parent's flow.
TEST(FloatLayout, FloatAppliesOnlyInBlockFlow) {
  struct Case {
    const char* name;
    Display parent;
    Position position;
    bool floats;
  };
  const Case cases[] = {
      {"block parent", Display::Block, Position::Static, true},
      {"flex parent", Display::Flex, Position::Static, false},
      {"grid parent", Display::Grid, Position::Static, false},
      {"absolutely positioned", Display::Block, Position::Absolute, false},
  };
  for (const auto& c : cases) {
    LaidTree laid = lay_out([&](BoxTreeBuilder& b) {
      BoxStyle parent = block(300);
      parent.display = c.parent;
      b.open(parent, 0);
      BoxStyle f = floated(FloatSide::Right, 50, 20);
      f.position = c.position;
      f.display = Display::Inline;
      b.open(f, 1);
      b.close();
      b.close();
    });
    const Box& box = *laid.by_node[1];
    EXPECT_EQ(box.is_floating(), c.floats) << c.name;
    // A floated inline box is blockified; it sits at the right edge only when it floats.
    if (c.floats) {
      EXPECT_EQ(box.style().display, Display::Block) << c.name;
      EXPECT_EQ(laid.of(1).offset.x, 250) << c.name;
    } else if (c.position == Position::Static) {
      EXPECT_EQ(laid.of(1).offset.x, 0) << c.name;
    }
  }
}

// A float beside text-free blocks: the block in flow ignores it, a formatting context root moves beside it,
// and a cleared block goes below it.
TEST(FloatLayout, BlocksBesideAFloat) {
  LaidTree laid = lay_out([](BoxTreeBuilder& b) {
    b.open(block(200), 0);
    b.open(floated(FloatSide::Left, 60, 40), 1);
    b.close();
    b.open(block(-1, 10), 2);  // in flow: under the float
    b.close();
    BoxStyle root = block(-1, 10);
    root.display = Display::FlowRoot;
    b.open(root, 3);  // beside it, narrowed
    b.close();
    BoxStyle cleared = block(-1, 10);
    cleared.clear = Clear::Left;
    b.open(cleared, 4);
    b.close();
    b.close();
  });
  struct Expected {
    int node;
    CSSPixels x, y, width;
  };
  const Expected expected[] = {{2, 0, 0, 200}, {3, 60, 10, 140}, {4, 0, 40, 200}};
  for (const auto& e : expected) {
    const auto& used = laid.of(e.node);
    EXPECT_EQ(used.offset.x, e.x) << "node " << e.node;
    EXPECT_EQ(used.offset.y, e.y) << "node " << e.node;
    EXPECT_EQ(used.border_box_width(), e.width) << "node " << e.node;
  }
  EXPECT_EQ(laid.of(0).border_box_height(), 50);
}

// Size containment sizes the box as if it were empty, on both axes or the inline one only.
TEST(FloatLayout, SizeContainmentIgnoresTheContent) {
  struct Case {
    const char* name;
    Containment contain;
    CSSPixels width, height;
  };
  const Case cases[] = {
      {"none", {}, 80, 30},
      {"size", {.size = true}, 0, 0},
      {"inline-size", {.inline_size = true}, 0, 30},
      {"layout", {.layout = true}, 80, 30},
  };
  for (const auto& c : cases) {
    LaidTree laid = lay_out([&](BoxTreeBuilder& b) {
      b.open(block(300), 0);
      // A float shrinks to fit its content, so its width shows the content's.
      BoxStyle f = floated(FloatSide::Left, -1, -1);
      f.contain = c.contain;
      b.open(f, 1);
      b.open(block(80, 30), 2);
      b.close();
      b.close();
      b.close();
    });
    EXPECT_EQ(laid.of(1).border_box_width(), c.width) << c.name;
    EXPECT_EQ(laid.of(1).border_box_height(), c.height) << c.name;
  }
}

// Boxes nested with borders between them, each first child's margin collapsing through the box around it,
// after a float: where each box goes is known before its inside is laid out, so nothing is laid out twice
// (laying out again at each level would be exponential in the depth).
TEST(FloatLayout, NestedCollapsingMarginsDontRepeatLayout) {
  constexpr int kDepth = 90;
  LaidTree laid = lay_out([](BoxTreeBuilder& b) {
    int node = 0;
    b.open(block(300), node++);
    b.open(floated(FloatSide::Left, 20, 1000), node++);
    b.close();
    for (int i = 0; i < kDepth; ++i) {
      BoxStyle bordered = block();
      bordered.border_width.top = 1;
      bordered.margin.top = Length::make_px(2);
      b.open(bordered, node++);
      b.open(block(), node++);  // its margins and its first child's meet
    }
    b.open(floated(FloatSide::Left, 10, 10), node++);
    b.close();
    for (int i = 0; i < 2 * kDepth; ++i) b.close();
    b.close();
  });
  EXPECT_EQ(laid.relayouts_left, LayoutContext::kFloatRelayouts);
  // The innermost float sits beside the first, below every border and margin above it.
  const auto& inner = laid.of(2 + 2 * kDepth);
  EXPECT_EQ(inner.offset.x, 20);
}

// Lines beside a float are shortened to the room it leaves along their height; a line too narrow for its
// first word goes down past the float; lines below it take the whole width again. Letters are 10 px wide
// and lines 10 px tall.
TEST(FloatLayout, LinesBesideAFloatAreShortened) {
  struct Case {
    const char* name;
    FloatSide side;
    double width, height;
    const char* text;
    std::vector<Point> lines;  // each line's first fragment, in the root's coordinates
  };
  const Case cases[] = {
      {"left float, two lines beside it",
       FloatSide::Left,
       60,
       15,
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj",
       {{60, 0}, {60, 10}, {0, 20}}},
      {"right float",
       FloatSide::Right,
       60,
       5,
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh",
       {{0, 0}, {0, 10}, {0, 20}}},
      {"too narrow beside it: the line goes below", FloatSide::Right, 150, 20, "aaaaaa bb", {{0, 20}}},
  };
  for (const auto& c : cases) {
    LaidTree laid = lay_out([&](BoxTreeBuilder& b) {
      b.open(block(200), 0);
      b.open(floated(c.side, c.width, c.height), 1);
      b.close();
      b.open(block(), 2);
      b.text(c.text);
      b.close();
      b.close();
    });
    const auto& fragments = laid.state.fragments_of(*laid.by_node[2]);
    std::vector<Point> firsts;
    for (const auto& fragment : fragments) {
      if (firsts.empty() || fragment.rect.y != firsts.back().y)
        firsts.push_back({fragment.rect.x, fragment.rect.y});
    }
    ASSERT_EQ(firsts.size(), c.lines.size()) << c.name;
    for (std::size_t i = 0; i < firsts.size(); ++i) {
      EXPECT_EQ(firsts[i].x, c.lines[i].x) << c.name << ", line " << i;
      EXPECT_EQ(firsts[i].y, c.lines[i].y) << c.name << ", line " << i;
    }
  }
}

// A float met in the text goes at the top of its line when it fits beside what is already there (the
// line's content then starts after it), else at the top of the next line.
TEST(FloatLayout, FloatInTheTextGoesOnItsLineWhenItFits) {
  struct Case {
    const char* name;
    const char* before;
    Point float_at;
    CSSPixels first_line_x;
    CSSPixels height;  // the root's, which holds the float
    Clear clear = Clear::None;
  };
  const Case cases[] = {
      {"fits", "aaaa ", {0, 0}, 30, 15},
      {"too full", "aaaaaaaaaaaaaaaaaa ", {0, 10}, 0, 25},
      // Below the first float, which it clears: the first line keeps the whole width.
      {"clears the float before it", "aaaa ", {0, 12}, 40, 27, Clear::Left},
  };
  for (const auto& c : cases) {
    LaidTree laid = lay_out([&](BoxTreeBuilder& b) {
      b.open(block(200), 0);
      if (c.clear != Clear::None) {
        b.open(floated(FloatSide::Left, 40, 12), 2);
        b.close();
      }
      b.text(c.before);
      BoxStyle f = floated(FloatSide::Left, 30, 15);
      f.clear = c.clear;
      b.open(f, 1);
      b.close();
      b.text("bbbb cccc");
      b.close();
    });
    EXPECT_EQ(laid.of(1).offset.x, c.float_at.x) << c.name;
    EXPECT_EQ(laid.of(1).offset.y, c.float_at.y) << c.name;
    const auto& fragments = laid.state.fragments_of(*laid.root);
    ASSERT_FALSE(fragments.empty()) << c.name;
    EXPECT_EQ(fragments.front().rect.x, c.first_line_x) << c.name;
    EXPECT_EQ(laid.of(0).border_box_height(), c.height) << c.name;
  }
}

// A line is shortened for the floats over its whole height: an inline-block taller than the strut is kept
// clear of a float that starts below the line's top, and goes below the floats when no room is left beside
// them over its height.
TEST(FloatLayout, ATallInlineBlockAvoidsTheFloatsOverItsWholeHeight) {
  struct Float {
    FloatSide side;
    double width, height;
  };
  struct Case {
    const char* name;
    std::vector<Float> floats;
    Point second_at;
  };
  const Case cases[] = {
      {"a wider float starts halfway down the line",
       {{FloatSide::Left, 50, 75}, {FloatSide::Left, 100, 75}},
       {100, 50}},
      {"no room beside the floats over the line's height",
       {{FloatSide::Right, 150, 75}, {FloatSide::Left, 300, 75}},
       {0, 150}},
  };
  for (const auto& c : cases) {
    LaidTree laid = lay_out([&](BoxTreeBuilder& b) {
      b.open(block(400), 0);
      int node = 10;
      for (const Float& f : c.floats) {
        BoxStyle style = floated(f.side, f.width, f.height);
        style.clear = f.side == FloatSide::Left ? Clear::Left : Clear::None;
        b.open(style, node++);
        b.close();
      }
      for (int i = 1; i <= 2; ++i) {
        BoxStyle tall = block(200, 50);
        tall.display = Display::InlineBlock;
        tall.vertical_align = VerticalAlign::Top;
        b.open(tall, i);
        b.close();
        b.text(" ");
      }
      b.close();
    });
    EXPECT_EQ(laid.of(2).offset.x, c.second_at.x) << c.name;
    EXPECT_EQ(laid.of(2).offset.y, c.second_at.y) << c.name;
  }
}

}  // namespace
}  // namespace htmldraw::layout
