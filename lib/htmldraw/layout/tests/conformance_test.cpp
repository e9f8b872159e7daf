// Lays out the browser-measured layout cases straight from their attributes and checks every box against
// the per-group lists of cases expected to pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <unordered_map>

#include "conformance_case.h"
#include "fixed_advance_measurer.h"
#include "htmldraw/css/properties.h"
#include "htmldraw/layout/formatting_context.h"
#include "htmldraw/page/grid_box_style.h"

namespace htmldraw::layout {
namespace {

using testing::ConformanceCase;
using testing::XmlElement;

// Runs a corpus of measured layout cases, one test per group, and holds each group to a checked-in
// list of file names. For each case file the test turns XML attributes into BoxStyle values,
// builds a box tree from them, lays it out with a fixed-advance text measurer and compares the
// resulting border boxes with the expected ones. Pre-order element indices tie the stages
// together: they number the boxes while building, index the measured boxes after layout and line
// up with the expectations. An unsupported attribute ends its case as a failure before layout
// starts. The lists are read before the cases run and rewritten, if asked, after them.
std::filesystem::path conformance_folder() {
  return std::filesystem::path(KIROVA_SOURCE_DIR) / ".." / "shared" / "conformance" / "layout" / "xml";
}

// Keywords are matched first because std::stod throws on text with no leading number. It also
// ignores what follows the number, so "50%" reaches make_percent as 50, not 0.5, and "10px" and
// "10" both become 10 px.
Length parse_length(const std::string& v) {
  if (v == "auto") return Length::make_auto();
  if (v == "stretch") return {Length::Kind::Stretch, 0, 0, nullptr};
  if (v == "none") return Length::none();
  if (v == "min-content") return {Length::Kind::MinContent, 0, 0, nullptr};
  if (v == "max-content") return {Length::Kind::MaxContent, 0, 0, nullptr};
  if (v == "fit-content") return {Length::Kind::FitContent, 0, 0, nullptr};
  if (v == "content") return {Length::Kind::Content, 0, 0, nullptr};
  if (v.ends_with("%")) return Length::make_percent(std::stod(v));
  return Length::make_px(std::stod(v));
}

// A grid property read as a style sheet would read it, then converted for layout as the box tree does.
bool apply_grid(BoxStyle& s, const std::string& key, const std::string& v) {
  // Only names known as longhands get through, so a shorthand or a misspelt grid attribute makes
  // the case fail as unsupported.
  auto id = css::longhand_id(key);
  if (!id) return false;
  auto tokens = css::tokenize(v);
  auto values = css::parse_component_values(tokens, nullptr);
  auto parsed = css::parse_longhand(*id, values);
  // Both steps have to succeed: the value must parse for this property, and the parse must have
  // produced a typed value. Without one there is nothing to convert, and the case is refused.
  if (!parsed || !parsed->typed) return false;
  const css::TypedValue& t = *parsed->typed;
  using P = css::PropertyId;
  // The property decides which alternative of the typed value is read, so each std::get must name
  // the type that the parser yields for that property. Row and column variants share a type and
  // differ only in the field they fill.
  switch (*id) {
    case P::grid_template_columns:
      s.grid.edit().template_columns = page::to_layout(std::get<css::GridTrackList>(t));
      return true;
    case P::grid_template_rows:
      s.grid.edit().template_rows = page::to_layout(std::get<css::GridTrackList>(t));
      return true;
    case P::grid_auto_columns:
      s.grid.edit().auto_columns = page::to_layout(std::get<css::GridAutoTracks>(t));
      return true;
    case P::grid_auto_rows:
      s.grid.edit().auto_rows = page::to_layout(std::get<css::GridAutoTracks>(t));
      return true;
    case P::grid_template_areas:
      s.grid.edit().template_areas = page::to_layout(std::get<css::GridTemplateAreas>(t));
      return true;
    case P::grid_auto_flow:
      s.grid.edit().auto_flow = page::to_layout(std::get<css::GridAutoFlow>(t));
      return true;
    case P::grid_row_start:
      s.grid.edit().row_start = page::to_layout(std::get<css::GridLine>(t));
      return true;
    case P::grid_row_end:
      s.grid.edit().row_end = page::to_layout(std::get<css::GridLine>(t));
      return true;
    case P::grid_column_start:
      s.grid.edit().column_start = page::to_layout(std::get<css::GridLine>(t));
      return true;
    case P::grid_column_end:
      s.grid.edit().column_end = page::to_layout(std::get<css::GridLine>(t));
      return true;
    // A longhand can parse well and still have no grid field here; refusing it keeps the property
    // from being silently dropped.
    default:
      return false;
  }
}

// Returns false for a property or value these cases use that the layout doesn't support, so the case counts
// as failing rather than passing by luck.
bool apply(BoxStyle& s, const std::string& key, const std::string& v) {
  // The keyword tables are static, so they are built once and shared by all the cases. A keyword
  // missing from its table is what makes a value unsupported, so adding an entry here widens what
  // the cases may use.
  static const std::unordered_map<std::string, JustifyContent> justify{
      {"normal", JustifyContent::Normal},
      {"flex-start", JustifyContent::FlexStart},
      {"flex-end", JustifyContent::FlexEnd},
      {"start", JustifyContent::Start},
      {"end", JustifyContent::End},
      {"center", JustifyContent::Center},
      {"space-between", JustifyContent::SpaceBetween},
      {"space-around", JustifyContent::SpaceAround},
      {"space-evenly", JustifyContent::SpaceEvenly},
      {"stretch", JustifyContent::Stretch}};
  // Serves align-items and justify-items directly, and align-self and justify-self through
  // align_self_of. It has no "auto", which only the two self properties accept and therefore
  // handle before the lookup.
  static const std::unordered_map<std::string, AlignItems> align{
      {"normal", AlignItems::Normal},        {"stretch", AlignItems::Stretch},
      {"flex-start", AlignItems::FlexStart}, {"flex-end", AlignItems::FlexEnd},
      {"start", AlignItems::Start},          {"end", AlignItems::End},
      {"self-start", AlignItems::SelfStart}, {"self-end", AlignItems::SelfEnd},
      {"center", AlignItems::Center},        {"baseline", AlignItems::Baseline}};
  static const std::unordered_map<std::string, AlignContent> align_content{
      {"normal", AlignContent::Normal},
      {"stretch", AlignContent::Stretch},
      {"flex-start", AlignContent::FlexStart},
      {"flex-end", AlignContent::FlexEnd},
      {"start", AlignContent::Start},
      {"end", AlignContent::End},
      {"center", AlignContent::Center},
      {"space-between", AlignContent::SpaceBetween},
      {"space-around", AlignContent::SpaceAround},
      {"space-evenly", AlignContent::SpaceEvenly}};
  static const std::unordered_map<std::string, Overflow> overflow{{"visible", Overflow::Visible},
                                                                  {"hidden", Overflow::Hidden},
                                                                  {"clip", Overflow::Clip},
                                                                  {"scroll", Overflow::Scroll},
                                                                  {"auto", Overflow::Auto}};

  // The comma form used from here on assigns the field and then yields true, so that one statement
  // both stores the value and reports the property as supported.
  if (key == "direction") return s.direction = v == "rtl" ? Direction::Rtl : Direction::Ltr, true;
  if (key == "display") {
    if (v == "flex")
      s.display = Display::Flex;
    else if (v == "block")
      s.display = Display::Block;
    else if (v == "flow-root")
      s.display = Display::FlowRoot;
    else if (v == "none")
      s.display = Display::None;
    else if (v == "grid")
      s.display = Display::Grid;
    else if (v == "inline-grid")
      s.display = Display::InlineGrid;
    else
      return false;
    return true;
  }
  if (key == "position") {
    s.position = v == "absolute"   ? Position::Absolute
                 : v == "relative" ? Position::Relative
                                   : Position::Static;
    return true;
  }
  if (key == "box-sizing") {
    s.box_sizing = v == "content-box" ? BoxSizing::ContentBox : BoxSizing::BorderBox;
    return true;
  }
  if (key == "width") return s.width = parse_length(v), true;
  if (key == "height") return s.height = parse_length(v), true;
  if (key == "min-width") return s.min_width = parse_length(v), true;
  if (key == "min-height") return s.min_height = parse_length(v), true;
  if (key == "max-width") return s.max_width = parse_length(v), true;
  if (key == "max-height") return s.max_height = parse_length(v), true;
  if (key == "flex-basis") return s.flex_basis = parse_length(v), true;
  if (key == "margin-top") return s.margin.top = parse_length(v), true;
  if (key == "margin-right") return s.margin.right = parse_length(v), true;
  if (key == "margin-bottom") return s.margin.bottom = parse_length(v), true;
  if (key == "margin-left") return s.margin.left = parse_length(v), true;
  if (key == "padding-top") return s.padding.top = parse_length(v), true;
  if (key == "padding-right") return s.padding.right = parse_length(v), true;
  if (key == "padding-bottom") return s.padding.bottom = parse_length(v), true;
  if (key == "padding-left") return s.padding.left = parse_length(v), true;
  // Border widths are plain numbers rather than Lengths, so percentages and keywords have no
  // meaning here: "2" is stored as 2, while a word would make std::stod throw.
  if (key == "border-top") return s.border_width.top = std::stod(v), true;
  if (key == "border-right") return s.border_width.right = std::stod(v), true;
  if (key == "border-bottom") return s.border_width.bottom = std::stod(v), true;
  if (key == "border-left") return s.border_width.left = std::stod(v), true;
  if (key == "top") return s.inset.top = parse_length(v), true;
  if (key == "right") return s.inset.right = parse_length(v), true;
  if (key == "bottom") return s.inset.bottom = parse_length(v), true;
  if (key == "left") return s.inset.left = parse_length(v), true;
  if (key == "row-gap") return s.row_gap = parse_length(v), true;
  if (key == "column-gap") return s.column_gap = parse_length(v), true;
  if (key == "flex-grow") return s.flex_grow = std::stod(v), true;
  if (key == "flex-shrink") return s.flex_shrink = std::stod(v), true;
  if (key == "aspect-ratio") return s.aspect_ratio = std::stod(v), true;
  if (key == "flex-direction") {
    s.flex_direction = v == "row"           ? FlexDirection::Row
                       : v == "row-reverse" ? FlexDirection::RowReverse
                       : v == "column"      ? FlexDirection::Column
                                            : FlexDirection::ColumnReverse;
    return true;
  }
  if (key == "flex-wrap") {
    if (v == "nowrap")
      s.flex_wrap = FlexWrap::NoWrap;
    else if (v == "wrap")
      s.flex_wrap = FlexWrap::Wrap;
    else if (v == "wrap-reverse")
      s.flex_wrap = FlexWrap::WrapReverse;
    else
      return false;
    return true;
  }
  // The trailing space is part of the match, so only a prefix followed by another word counts. A
  // value without either prefix skips this block and leaves the property's overflow flag as it
  // was.
  bool safe = v.starts_with("safe ");
  if (safe || v.starts_with("unsafe ")) {
    // Cuts after the first space, so "unsafe end" leaves "end".
    std::string keyword = v.substr(v.find(' ') + 1);
    // The bare keyword goes back through this function, so that prefixed and plain values share
    // the same tables. For "safe center" on align-items, the inner call stores Center, and the
    // chain below then sets align_items_safe to true; "unsafe center" stores the same keyword with
    // false.
    if (!apply(s, key, keyword)) return false;
    if (key == "justify-content")
      s.justify_content_safe = safe;
    else if (key == "align-items")
      s.align_items_safe = safe;
    else if (key == "align-self")
      s.align_self_safe = safe;
    else if (key == "align-content")
      s.align_content_safe = safe;
    else if (key == "justify-items")
      s.justify_items_safe = safe;
    else if (key == "justify-self")
      s.justify_self_safe = safe;
    else
      return false;
    return true;
  }
  // Everything with this prefix goes to the real style parser, because track lists, areas and line
  // placements are too rich for a keyword table. The gap properties don't carry the prefix and are
  // handled above as lengths.
  if (key.starts_with("grid-")) return apply_grid(s, key, v);
  if (key == "justify-items") {
    // In left-to-right boxes left is the start side and right the end side, so these two keywords
    // borrow the table's start and end entries.
    auto it = align.find(v == "left" ? "start" : v == "right" ? "end" : v);
    // The assignment sits behind the && and runs only when the keyword was found; an unknown one
    // returns false and leaves the field untouched. The other table lookups below follow the same
    // pattern.
    return it != align.end() && (s.justify_items = it->second, true);
  }
  if (key == "justify-self") {
    if (v == "auto") return s.justify_self = AlignSelf::Auto, true;
    auto it = align.find(v == "left" ? "start" : v == "right" ? "end" : v);
    // The table holds AlignItems values, so the result has to be converted before it fits the self
    // property.
    return it != align.end() && (s.justify_self = align_self_of(it->second), true);
  }
  if (key == "justify-content") {
    auto it = justify.find(v);
    return it != justify.end() && (s.justify_content = it->second, true);
  }
  if (key == "align-items") {
    auto it = align.find(v);
    return it != align.end() && (s.align_items = it->second, true);
  }
  if (key == "align-self") {
    if (v == "auto") return s.align_self = AlignSelf::Auto, true;
    auto it = align.find(v);
    return it != align.end() && (s.align_self = align_self_of(it->second), true);
  }
  if (key == "align-content") {
    auto it = align_content.find(v);
    return it != align_content.end() && (s.align_content = it->second, true);
  }
  if (key == "overflow-x" || key == "overflow-y") {
    auto it = overflow.find(v);
    // The end check must come before the assignment below, which dereferences the iterator for
    // whichever axis the key names.
    if (it == overflow.end()) return false;
    (key == "overflow-x" ? s.overflow_x : s.overflow_y) = it->second;
    return true;
  }
  if (key == "text-align") {
    static const std::unordered_map<std::string, TextAlign> text_align{
        {"start", TextAlign::Start},
        {"end", TextAlign::End},
        {"left", TextAlign::Left},
        {"right", TextAlign::Right},
        {"center", TextAlign::Center},
        {"justify", TextAlign::Justify},
        {"-webkit-left", TextAlign::WebkitLeft},
        {"-webkit-right", TextAlign::WebkitRight},
        {"-webkit-center", TextAlign::WebkitCenter}};
    auto it = text_align.find(v);
    return it != text_align.end() && (s.text_align = it->second, true);
  }
  if (key == "scrollbar-width") return s.scrollbar_width = std::stod(v), true;
  if (key == "float") {
    static const std::unordered_map<std::string, FloatSide> sides{
        {"none", FloatSide::None}, {"left", FloatSide::Left}, {"right", FloatSide::Right}};
    auto it = sides.find(v);
    return it != sides.end() && (s.float_side = it->second, true);
  }
  if (key == "clear") {
    static const std::unordered_map<std::string, Clear> clears{
        {"none", Clear::None}, {"left", Clear::Left}, {"right", Clear::Right}, {"both", Clear::Both}};
    auto it = clears.find(v);
    return it != clears.end() && (s.clear = it->second, true);
  }
  if (key == "contain") {
    // Flags are gathered in a local value and stored only once the whole list has been read, so an
    // unknown word rejects the property without leaving half of it applied.
    Containment c;
    std::istringstream words(v);
    // Words are split on whitespace and their flags add up: "size layout" sets both. An empty
    // value sets none and is still accepted.
    for (std::string word; words >> word;) {
      if (word == "size") {
        c.size = true;
      } else if (word == "inline-size") {
        c.inline_size = true;
      } else if (word == "layout") {
        c.layout = true;
      } else if (word == "paint") {
        c.paint = true;
      } else if (word == "content" || word == "strict") {
        // These two keywords are shorthands: "content" turns on layout and paint, and "strict"
        // turns on size as well. The |= keeps a size flag that an earlier word has already set.
        c.layout = c.paint = true;
        c.size |= word == "strict";
      } else if (word != "style" && word != "none") {
        return false;
      }
    }
    return s.contain = c, true;
  }
  // Reached by keys that no branch above knows, which makes the whole case fail rather than lay
  // out with a property missing.
  return false;
}

// The result of one case. The text is filled only on failure, with a read error, the first
// unsupported attribute or the first box that differs.
struct Outcome {
  bool passed = false;
  std::string why;
};

// Returns at the first stage that fails, so a case that can't be read or uses something
// unsupported never reaches layout. The parsed document stays alive in a local for the whole call,
// which the raw element pointers used below depend on.
Outcome run_case(const std::filesystem::path& file) {
  auto read = testing::read_case(file);
  if (!read) return {false, read.error()};
  ConformanceCase& c = *read;
  auto elements = testing::elements_in_order(*c.input_root);

  // Build the box tree with an explicit walk; node numbers are pre-order indices.
  BoxTreeBuilder builder;
  // Elements are keyed by address, since names and attributes may repeat within a tree. The index
  // stored here is the one that later selects the slot in measured, so it has to follow the order
  // of the expectations.
  std::unordered_map<const XmlElement*, int> number;
  for (std::size_t i = 0; i < elements.size(); ++i) number[elements[i]] = static_cast<int>(i);
  std::string unsupported;
  // A definite viewport width is the room the root is laid out in, as the measuring page put it: the root
  // takes its fit-content width there, as a flex item does, rather than filling it.
  if (c.viewport_width) {
    BoxStyle room;
    room.display = Display::Flex;
    room.box_sizing = BoxSizing::BorderBox;
    room.width = Length::make_px(*c.viewport_width);
    // Keeps the input root at its own height instead of letting it stretch to the height of the
    // room.
    room.align_items = AlignItems::FlexStart;
    // The number -1 marks a box with no element behind it, so the measuring walk passes through
    // the room without recording it. This extra open needs its own close after the walk.
    builder.open(room, -1);
  }
  const bool built = testing::walk_open_close(
      *c.input_root,
      [&](const XmlElement& e) {
        // These are the defaults of the input elements. They are set before the attributes are
        // applied, so an attribute such as display or position overrides them.
        BoxStyle style;
        style.display = Display::Flex;
        style.box_sizing = BoxSizing::BorderBox;
        style.position = Position::Relative;
        for (const auto& [key, value] : e.attributes) {
          if (!apply(style, key, value)) {
            // Ends the walk at the first unsupported attribute. Boxes opened so far stay unclosed,
            // which doesn't matter because the function returns without finishing the builder.
            unsupported = "unsupported " + key + "=" + value;
            return false;
          }
        }
        if (e.name == "text") {
          // With the fixed-advance measurer a font size of 10 makes each visible glyph 10 px wide,
          // with an ascent of 8 and a descent of 2. A line-height factor of 1 gives lines of 10
          // px, so "HH" on one line is 20 by 10.
          style.font.size = 10;
          style.line_height = {LineHeight::Kind::Number, 1};
        }
        builder.open(style, number[&e]);
        // Text must be added while the element's box is open, so that it lands inside that box.
        if (e.name == "text") builder.text(e.text);
        return true;
      },
      [&](const XmlElement&) { builder.close(); });
  if (!built) return {false, unsupported};
  // Balances the room's open from before the walk; the builder has to be back at the outermost
  // level before finish is called.
  if (c.viewport_width) builder.close();
  auto root = builder.finish();
  // Starts with a zero-sized box for every element, so elements that layout never reaches already
  // have a result.
  std::vector<testing::MeasuredBox> measured(elements.size());
  if (!root) {
    // A root with display: none lays out nothing: every box is empty.
    if (auto mismatch = testing::compare_boxes(c, measured)) return {false, *mismatch};
    return {true, {}};
  }

  testing::FixedAdvanceMeasurer measurer;
  LayoutContext context(measurer);
  LayoutState state;
  // Without a width the root is laid out at max-content, while a missing height is left
  // indefinite, so that heights follow from the content.
  AvailableSpace viewport{
      c.viewport_width ? AvailableSize::definite(*c.viewport_width) : AvailableSize::max_content(),
      c.viewport_height ? AvailableSize::definite(*c.viewport_height) : AvailableSize::indefinite()};
  layout_tree(*root, context, state, viewport);

  // Element boxes by node number, positions relative to the nearest element ancestor.
  std::vector<bool> seen(elements.size(), false);
  // Two origins are carried because offsets are relative to the parent box, while expectations are
  // relative to the parent element. Take an element at (10, 10) holding an unnumbered box at
  // offset (5, 5), which in turn holds an element at offset (3, 0): that one lies at (18, 15) and
  // is recorded as (8, 5).
  struct Visit {
    const Box* box;
    int parent_node;
    Point parent_origin;  // absolute border-box origin of that element
    Point origin;         // absolute border-box origin of the box's parent box
  };
  // An explicit stack replaces recursion, so deep trees can't exhaust the call stack. Siblings
  // come off it in reverse, which is harmless because results are stored by node number.
  std::vector<Visit> visits{{root.get(), -1, {0, 0}, {0, 0}}};
  while (!visits.empty()) {
    Visit v = visits.back();
    visits.pop_back();
    const auto& used = state.get(*v.box);
    Point absolute{v.origin.x + used.offset.x, v.origin.y + used.offset.y};
    int node = v.box->node();
    int parent_node = v.parent_node;
    Point parent_origin = v.parent_origin;
    // A box without an element number records nothing and hands its children the same parent
    // element and origin that it received itself.
    if (node >= 0) {
      // The subtraction is done in layout units and converted afterwards; rounding is left to
      // compare_boxes, which knows whether the case asks for it.
      measured[node] = {v.parent_node, (absolute.x - v.parent_origin.x).to_double(),
                        (absolute.y - v.parent_origin.y).to_double(), used.border_box_width().to_double(),
                        used.border_box_height().to_double()};
      seen[node] = true;
      parent_node = node;
      parent_origin = absolute;
    }
    for (const auto& child : v.box->children())
      visits.push_back({child.get(), parent_node, parent_origin, absolute});
  }
  for (std::size_t i = 0; i < elements.size(); ++i) {
    // Elements left out of the box tree (display: none) measure as empty boxes at their parent's origin.
    if (!seen[i]) measured[i] = {};
  }
  // Prints each measured box beside its expected one for cases whose name begins with the
  // variable's text. It runs before the comparison, so passing cases are printed too, and it
  // relies on both vectors having the same pre-order indexing.
  if (const char* only = std::getenv("HTMLDRAW_CONFORMANCE_ONLY"); only && c.name.starts_with(only)) {
    for (std::size_t i = 0; i < measured.size(); ++i) {
      const auto& m = measured[i];
      const auto& e = c.expected[i];
      std::cerr << i << ": " << m.x << "," << m.y << " " << m.width << "x" << m.height << "  expected " << e.x
                << "," << e.y << " " << e.width << "x" << e.height << "\n";
    }
  }
  if (auto mismatch = testing::compare_boxes(c, measured)) return {false, *mismatch};
  return {true, {}};
}

// The cases of a group expected to pass, one file name per line, checked in beside the test.
std::filesystem::path expected_list(const std::string& group) {
  // The lists live in the source tree, so a rewrite changes the checked-in file directly. The
  // group "flex" maps to flex.txt.
  return std::filesystem::path(KIROVA_SOURCE_DIR) / "lib" / "htmldraw" / "layout" / "tests" / "data" /
         "conformance" / (group + ".txt");
}

// A file that can't be opened gives an empty set, so a group with no list yet has nothing to fail
// and merely reports what passes. Repeated names collapse into one, which keeps the set's size
// comparable with the number of listed files seen.
std::set<std::string> read_list(const std::filesystem::path& file) {
  std::set<std::string> names;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // Skips the heading that write_list puts at the top. Names are kept exactly as written, so a
    // trailing space would stop one from matching its file.
    if (!line.empty() && line[0] != '#') names.insert(line);
  }
  return names;
}

// Replaces the old contents entirely and creates the folder when needed, so the first write for a
// new group works. Names keep the order they are given in.
void write_list(const std::filesystem::path& file, const std::vector<std::string>& names) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file);
  out << "# Cases expected to pass; rewritten by running the test with HTMLDRAW_CONFORMANCE_WRITE=1.\n";
  for (const auto& name : names) out << name << "\n";
}

// Needs no state of its own; it exists to carry the group name as the test parameter.
class LayoutConformance : public ::testing::TestWithParam<std::string> {};

// Every case on the group's list must pass; a case that passes off the list is only reported, so the list
// can grow (HTMLDRAW_CONFORMANCE_WRITE=1 rewrites the lists from this run).
TEST_P(LayoutConformance, ListedCasesPass) {
  const std::string group = GetParam();
  // The corpus lies outside the source folder and may be absent from a checkout, in which case the
  // test is skipped rather than failed.
  if (!std::filesystem::exists(conformance_folder())) {
    GTEST_SKIP() << "no conformance cases at " << conformance_folder();
  }
  const auto expected = read_list(expected_list(group));
  const bool verbose = std::getenv("HTMLDRAW_CONFORMANCE_VERBOSE") != nullptr;
  auto files = testing::ltr_cases(conformance_folder() / group);
  std::vector<std::string> passing;
  std::vector<std::string> newly_passing;
  std::size_t listed_seen = 0;
  for (const auto& file : files) {
    const std::string name = file.filename().string();
    // Printed before the case runs, so that after a crash or a hang the last name shown is the one
    // responsible.
    if (verbose) std::cerr << "RUN " << name << std::endl;
    Outcome outcome = run_case(file);
    const bool listed = expected.contains(name);
    listed_seen += listed;
    if (outcome.passed) {
      passing.push_back(name);
      if (!listed) newly_passing.push_back(name);
    } else if (listed) {
      // A non-fatal failure, so the loop goes on: one run reports every regression and still
      // collects the full set of passing cases.
      ADD_FAILURE() << group << "/" << name << " no longer passes: " << outcome.why;
    } else if (verbose) {
      std::cout << "FAIL " << group << "/" << name << ": " << outcome.why << "\n";
    }
  }
  // A listed case that is gone from the corpus is a stale list, not a pass.
  EXPECT_EQ(listed_seen, expected.size()) << group << ": the list names cases the corpus doesn't have";
  for (const auto& name : newly_passing) std::cout << "NEWLY PASSES " << group << "/" << name << "\n";
  // Guards against dividing by zero when a group has no files. With 45 of 60 passing the share is
  // 75.
  const double share = files.empty() ? 0 : 100.0 * static_cast<double>(passing.size()) / files.size();
  std::cout << group << ": " << passing.size() << " of " << files.size() << " cases pass (" << share
            << " %), " << newly_passing.size() << " not yet listed\n";
  // Only the variable's presence counts, not its value. The new list is exactly what passed in
  // this run, so cases that regressed drop off it, although this run still reports them as
  // failures.
  if (std::getenv("HTMLDRAW_CONFORMANCE_WRITE")) write_list(expected_list(group), passing);
}

// Each name serves as the corpus subfolder, the list's file name and the test's suffix. GoogleTest
// wants suffixes to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Groups, LayoutConformance,
                         ::testing::Values("block", "flex", "grid", "blockflex", "blockgrid", "gridflex",
                                           "contain", "float", "leaf"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace htmldraw::layout
