// Where used values are kept: the finished box tree's numbering, which the layout state's flat array and
// per-box records are indexed by, the boxes a state keeps aside (of other subtrees and other trees), and grid
// styles shared between copies of a style.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "htmldraw/layout/layout_state.h"

namespace htmldraw::layout {
namespace {

BoxStyle styled(Display display) {
  BoxStyle s;
  s.display = display;
  return s;
}

// <div><span>a</span><div></div>b<div><p>c</p></div></div>: the fix-ups wrap the inline runs beside the
// blocks in anonymous boxes, which the numbering must cover too.
std::unique_ptr<Box> mixed_tree() {
  BoxTreeBuilder b;
  b.open(styled(Display::Block), 0);
  b.open(styled(Display::Inline), 1);
  b.text("a");
  b.close();
  b.open(styled(Display::Block), 2);
  b.close();
  b.text("b");
  b.open(styled(Display::Block), 3);
  b.open(styled(Display::Block), 4);
  b.text("c");
  b.close();
  b.close();
  b.close();
  return b.finish();
}

std::vector<const Box*> in_tree_order(const Box& root) {
  std::vector<const Box*> out;
  std::vector<const Box*> pending{&root};
  while (!pending.empty()) {
    const Box* box = pending.back();
    pending.pop_back();
    out.push_back(box);
    for (auto it = box->children().rbegin(); it != box->children().rend(); ++it) pending.push_back(it->get());
  }
  return out;
}

TEST(BoxNumbering, EveryBoxOfAFinishedTreeHasItsPlaceAndItsSubtreeFollowsIt) {
  auto root = mixed_tree();
  const auto boxes = in_tree_order(*root);
  ASSERT_GT(boxes.size(), 8u);  // the anonymous wrappers are there
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const Box& box = *boxes[i];
    EXPECT_EQ(box.index(), i);
    // The subtree is exactly the boxes numbered after it up to its size.
    std::size_t end = i + 1;
    while (end < boxes.size()) {
      const Box* up = boxes[end];
      while (up && up != &box) up = up->parent();
      if (!up) break;
      ++end;
    }
    EXPECT_EQ(box.subtree_size(), end - i) << "box " << i;
  }
}

TEST(LayoutState, KeepsTheFirstWrittenSubtreeFlatAndAnyOtherBoxAside) {
  auto root = mixed_tree();
  const auto boxes = in_tree_order(*root);
  const Box& inner = *root->children().back();  // the last block, holding the paragraph
  ASSERT_GT(inner.subtree_size(), 1u);
  const Box& paragraph = *inner.children().front();

  LayoutState state;
  state.get_mutable(inner).content_width = 10;  // a throwaway state, as intrinsic sizing makes one
  state.get_mutable(paragraph).content_width = 20;
  state.get_mutable(*root).content_width = 30;  // outside that subtree
  state.get_mutable(*boxes[1]).content_height = 40;

  EXPECT_EQ(state.get(inner).content_width, 10);
  EXPECT_EQ(state.get(paragraph).content_width, 20);
  EXPECT_EQ(state.get(*root).content_width, 30);
  EXPECT_EQ(state.get(*boxes[1]).content_height, 40);
  // Boxes nobody wrote read as not yet laid out, inside the flat part and outside it.
  EXPECT_EQ(state.get(*paragraph.children().front()).content_width, 0);
  EXPECT_EQ(state.get(*boxes[2]).content_width, 0);

  // A box of another tree, numbered as one of the flat part's, is a box of its own.
  auto other = mixed_tree();
  const Box& twin = *in_tree_order(*other).at(paragraph.index());
  ASSERT_EQ(twin.index(), paragraph.index());
  EXPECT_EQ(state.get(twin).content_width, 0);
  state.get_mutable(twin).content_width = 60;
  EXPECT_EQ(state.get(twin).content_width, 60);
  EXPECT_EQ(state.get(paragraph).content_width, 20);

  // A box of no finished tree works the same.
  Box loose(Box::Kind::Element, styled(Display::Block));
  EXPECT_EQ(loose.index(), Box::kNoIndex);
  EXPECT_EQ(state.get(loose).content_width, 0);
  state.get_mutable(loose).content_width = 50;
  EXPECT_EQ(state.get(loose).content_width, 50);
  EXPECT_EQ(state.get(inner).content_width, 10);
}

// The records kept per container (its lines' fragments, static positions) answer "none" for a box never
// given one, wherever the box sits: in the flat part, outside it, in another tree or in none.
TEST(LayoutState, KeepsPerBoxRecordsApartForEveryKindOfBox) {
  auto root = mixed_tree();
  const auto boxes = in_tree_order(*root);
  const Box& inner = *root->children().back();
  const Box& paragraph = *inner.children().front();
  auto other = mixed_tree();
  const Box& twin = *in_tree_order(*other).at(paragraph.index());
  Box loose(Box::Kind::Element, styled(Display::Block));

  // Written before the flat part is made, then after: a record from before is still found.
  LayoutState state;
  state.fragments_of(paragraph).push_back({&paragraph, "early", {}, 0});
  state.get_mutable(inner).content_width = 10;
  std::vector<TextFragment>& kept = state.fragments_of(paragraph);
  ASSERT_EQ(kept.size(), 1u);

  // Every box of both trees, and the loose one, gets a record of its own after the first reference was
  // taken: that reference stays good.
  std::vector<const Box*> all = boxes;
  for (const Box* box : in_tree_order(*other)) all.push_back(box);
  all.push_back(&loose);
  for (const Box* box : all) {
    if (box == &paragraph) continue;
    EXPECT_EQ(state.fragments(*box), nullptr) << "box " << box->index();
    EXPECT_EQ(state.static_position(*box), nullptr) << "box " << box->index();
    state.fragments_of(*box).push_back({box, "", {}, static_cast<CSSPixels>(box->index() % 7)});
    state.set_static_position(*box, {box, {}, {}, {}});
  }
  kept.push_back({&paragraph, "late", {}, 0});
  EXPECT_EQ(state.fragments(paragraph)->size(), 2u);
  EXPECT_EQ(state.fragments(paragraph)->back().text, "late");
  for (const Box* box : all) {
    if (box == &paragraph) continue;
    ASSERT_NE(state.fragments(*box), nullptr);
    EXPECT_EQ(state.fragments(*box)->front().box, box);
    EXPECT_EQ(state.static_position(*box)->container, box);
  }
  EXPECT_NE(state.fragments(twin), state.fragments(paragraph));
  EXPECT_EQ(state.line_spans(inner), nullptr);
  EXPECT_EQ(state.inline_box_parts(inner), nullptr);
}

TEST(GridStyleRef, ReadsTheInitialValuesUntilWrittenAndEachCopyWritesItsOwn) {
  BoxStyle plain;
  ASSERT_EQ(plain.grid->auto_rows.size(), 1u);  // one auto track, as the initial value is
  EXPECT_EQ(plain.grid->auto_rows[0].min.kind, GridBreadth::Kind::Auto);
  EXPECT_TRUE(plain.grid->template_columns.empty());

  BoxStyle grid = plain;
  grid.grid.edit().template_columns.tracks.push_back(GridTrackSize::single(GridBreadth::fixed(10)));
  grid.grid.edit().auto_flow = GridAutoFlow::Column;
  BoxStyle copy = grid;
  copy.grid.edit().template_columns.tracks.clear();

  EXPECT_TRUE(plain.grid->template_columns.empty());
  EXPECT_EQ(grid.grid->template_columns.tracks.size(), 1u);
  EXPECT_EQ(grid.grid->auto_flow, GridAutoFlow::Column);
  EXPECT_TRUE(copy.grid->template_columns.tracks.empty());
  EXPECT_EQ(copy.grid->auto_flow, GridAutoFlow::Column);
}

}  // namespace
}  // namespace htmldraw::layout
