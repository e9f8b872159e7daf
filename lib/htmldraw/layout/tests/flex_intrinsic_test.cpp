// Intrinsic widths of flex rows: each item's contribution is bounded by a definite flex basis when the item
// can't grow or shrink, and a multi-line row is never narrower than its widest item. The expected widths
// were measured in the reference browser on the same boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixed_advance_measurer.h"
#include "htmldraw/layout/formatting_context.h"

namespace htmldraw::layout {
namespace {

// Checks how wide a flex row becomes when its own width is min-content or max-content, using a
// table of small rows with known results. Each entry is built as a fixed 1000 px block holding the
// flex container, whose items each wrap one block of fixed width. After layout the container's
// width is compared, and where the entry lists them, the item widths too. Everything is rebuilt
// for each entry, so no layout state passes from one to the next.
struct Item {
  double grow = 0;
  double shrink = 1;
  std::optional<double> basis;  // px; auto when empty
  double content_width = 0;     // the width of the one block inside
  bool min_width_zero = true;   // min-width: 0, else auto
};

// One row of the table. When item_widths is given it is matched to the items by position, so it
// must not be longer than the item list.
struct Case {
  const char* name;
  bool wrap;
  Length::Kind constraint;  // MinContent or MaxContent, as the container's width
  std::vector<Item> items;
  double gap;
  double width;                     // the container's
  std::vector<double> item_widths;  // empty: not checked
};

// Fixing both sizes makes a box's contribution independent of the room around it, which is what
// lets the expected sums be worked out by hand.
BoxStyle fixed_size_block(double width, double height) {
  BoxStyle s;
  s.display = Display::Block;
  s.width = Length::make_px(width);
  s.height = Length::make_px(height);
  return s;
}

TEST(FlexIntrinsicWidth, ContributionsFollowTheFlexBasisAndFactors) {
  // Item values are grow, shrink, basis, content width and the min-width flag. In the first entry
  // the contributions add up to 100 + 50 = 150, and equal growth from a zero basis then splits
  // that into 75 and 75. With grow factors 2 and 1 over contents of 100 the row is 200; scaling by
  // the largest flex fraction would give 300. In the wrapping entry with bases 20 and 30, the
  // bounded sum of 50 is raised to the widest item's 100.
  const Case cases[] = {
      {"growable items give their content back",
       false,
       Length::Kind::MaxContent,
       {{1, 1, 0, 100}, {1, 1, 0, 50}},
       0,
       150,
       {75, 75}},
      {"an item that can't grow stops at its basis",
       false,
       Length::Kind::MaxContent,
       {{0, 0, 0, 100}, {0, 1, std::nullopt, 50}},
       0,
       50,
       {0, 50}},
      {"min-width: auto still holds the content",
       false,
       Length::Kind::MaxContent,
       {{0, 0, 0, 100, false}, {0, 1, std::nullopt, 50}},
       0,
       150,
       {100, 50}},
      {"shrinkable but not growable: the basis caps it",
       false,
       Length::Kind::MaxContent,
       {{0, 1, 20, 100}},
       0,
       20,
       {}},
      {"not shrinkable: the basis is a floor",
       false,
       Length::Kind::MaxContent,
       {{1, 0, 200, 100}},
       0,
       200,
       {}},
      {"no flex-fraction step: the sum of contributions",
       false,
       Length::Kind::MaxContent,
       {{2, 1, 0, 100}, {1, 1, 0, 100}},
       0,
       200,
       {}},
      {"two fixed items",
       false,
       Length::Kind::MaxContent,
       {{0, 0, 20, 100}, {0, 0, 30, 100}},
       0,
       50,
       {20, 30}},
      {"min-content sums the bounded contributions",
       false,
       Length::Kind::MinContent,
       {{0, 0, 20, 100}, {1, 1, 30, 100}},
       0,
       120,
       {}},
      {"min-content of an item that can't shrink",
       false,
       Length::Kind::MinContent,
       {{1, 0, 120, 100}},
       0,
       120,
       {}},
      {"wrap, max-content: the sum",
       true,
       Length::Kind::MaxContent,
       {{0, 1, std::nullopt, 100}, {0, 1, std::nullopt, 50}},
       0,
       150,
       {}},
      {"wrap, max-content is never below the widest item",
       true,
       Length::Kind::MaxContent,
       {{0, 0, 20, 100}, {0, 0, 30, 50}},
       0,
       100,
       {}},
      {"wrap, max-content: bounded sum when wider",
       true,
       Length::Kind::MaxContent,
       {{0, 0, 200, 100}, {0, 0, 30, 50}},
       0,
       230,
       {}},
      {"wrap, max-content with a gap",
       true,
       Length::Kind::MaxContent,
       {{0, 1, std::nullopt, 100}, {0, 1, std::nullopt, 50}},
       7,
       157,
       {}},
      {"wrap, min-content: the widest item, unbounded by its basis",
       true,
       Length::Kind::MinContent,
       {{0, 0, 200, 100}, {0, 0, 30, 50}},
       0,
       100,
       {}},
      {"wrap, min-content of small bases",
       true,
       Length::Kind::MinContent,
       {{0, 0, 20, 100}, {0, 0, 30, 50}},
       0,
       100,
       {}},
  };
  for (const auto& c : cases) {
    // Adds the entry's name to any failure below, since all entries share the same assertions.
    SCOPED_TRACE(c.name);
    BoxTreeBuilder builder;
    // The outer block is far wider than the largest expected width, 230, so the available room
    // never limits the container.
    builder.open(fixed_size_block(1000, 100), 0);
    BoxStyle container;
    container.display = Display::Flex;
    container.flex_wrap = c.wrap ? FlexWrap::Wrap : FlexWrap::NoWrap;
    container.width = {c.constraint, 0, 0, nullptr};
    // Gaps count towards the container's width: 100 + 50 with one gap of 7 gives 157.
    container.column_gap = Length::make_px(c.gap);
    container.align_items = AlignItems::FlexStart;
    builder.open(container, 1);
    // Numbers 0 and 1 belong to the outer block and the container. Each item then takes two, one
    // for itself and one for its inner block.
    int node = 2;
    for (const auto& item : c.items) {
      BoxStyle s;
      s.display = Display::Block;
      s.flex_grow = item.grow;
      s.flex_shrink = item.shrink;
      if (item.basis) s.flex_basis = Length::make_px(*item.basis);
      // Lets the item become narrower than its content. With a zero basis and no growth, content
      // of 100 shrinks to 0 here, while the entry that leaves the minimum at auto expects 100.
      if (item.min_width_zero) s.min_width = Length::make_px(0);
      builder.open(s, node++);
      // A fixed-width child gives the item the same min-content and max-content width, so
      // differences between the two constraints come from the flex rules alone.
      builder.open(fixed_size_block(item.content_width, 10), node++);
      builder.close();
      builder.close();
    }
    builder.close();
    builder.close();
    auto root = builder.finish();
    testing::FixedAdvanceMeasurer measurer;
    LayoutContext context(measurer);
    LayoutState state;
    layout_tree(*root, context, state, {AvailableSize::definite(1000), AvailableSize::definite(1000)});
    // The container is the outer block's only child, and its children are the items in table
    // order.
    const Box& flex = *root->children().front();
    EXPECT_NEAR(state.get(flex).border_box_width().to_double(), c.width, 0.01);
    // Runs no checks when the entry leaves item_widths empty.
    for (std::size_t i = 0; i < c.item_widths.size(); ++i) {
      EXPECT_NEAR(state.get(*flex.children()[i]).border_box_width().to_double(), c.item_widths[i], 0.01)
          << "item " << i;
    }
  }
}

}  // namespace
}  // namespace htmldraw::layout
