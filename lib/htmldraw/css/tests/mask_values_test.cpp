// Reading masks: the shorthand into its eight longhands per layer, the prefixed forms into the same
// longhands, and which words each form takes, as the reference browser takes them.
#include <gtest/gtest.h>

#include "htmldraw/css/mask_values.h"
#include "htmldraw/css/properties.h"
#include "htmldraw/css/tests/test_support.h"

namespace htmldraw::css {
namespace {

using keyword::CompositeOperator;
using keyword::MaskBox;

using Longhands = std::vector<std::pair<PropertyId, Value>>;

Longhands read(std::string_view property, std::string_view text) {
  return parse_property(property, testing::values_of(text));
}

template <class T>
const T& typed_in(const Longhands& longhands, PropertyId id) {
  for (const auto& [lid, value] : longhands) {
    if (lid == id && value.typed) return std::get<T>(*value.typed);
  }
  ADD_FAILURE() << "no " << property_name(id);
  static const T none{};
  return none;
}

TEST(MaskValues, TheShorthandSetsEveryLonghandForEachLayer) {
  auto mask = read("mask",
                   "url(icon.svg) center / contain no-repeat content-box, "
                   "linear-gradient(#000, transparent) no-clip subtract luminance");
  ASSERT_EQ(mask.size(), 8u);
  const auto& images = typed_in<BackgroundImages>(mask, PropertyId::mask_image).layers;
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].url, "icon.svg");
  EXPECT_TRUE(images[1].gradient);
  EXPECT_EQ(typed_in<BackgroundSizeList>(mask, PropertyId::mask_size).sizes[0].kind,
            BackgroundSize::Kind::contain);
  EXPECT_EQ(typed_in<BackgroundRepeatList>(mask, PropertyId::mask_repeat).repeats[0].x,
            keyword::BackgroundRepeat::no_repeat);
  // One box sets both; no-clip is only ever the clip, so the origin keeps its initial border-box.
  EXPECT_EQ(typed_in<MaskBoxList>(mask, PropertyId::mask_origin).boxes,
            (std::vector{MaskBox::content_box, MaskBox::border_box}));
  EXPECT_EQ(typed_in<MaskBoxList>(mask, PropertyId::mask_clip).boxes,
            (std::vector{MaskBox::content_box, MaskBox::no_clip}));
  EXPECT_EQ(typed_in<CompositeList>(mask, PropertyId::mask_composite).operators,
            (std::vector{CompositeOperator::source_over, CompositeOperator::source_out}));
  EXPECT_EQ(typed_in<MaskModeList>(mask, PropertyId::mask_mode).modes,
            (std::vector{keyword::MaskMode::match_source, keyword::MaskMode::luminance}));
  // A lone none is no mask at all.
  EXPECT_TRUE(
      typed_in<BackgroundImages>(read("-webkit-mask", "none"), PropertyId::mask_image).layers.empty());
}

TEST(MaskValues, BothCompositeFormsSetTheOneOperatorList) {
  struct Case {
    std::string_view property, value;
    CompositeOperator want;
  };
  const Case cases[] = {
      {"mask-composite", "add", CompositeOperator::source_over},
      {"mask-composite", "subtract", CompositeOperator::source_out},
      {"mask-composite", "intersect", CompositeOperator::source_in},
      {"mask-composite", "exclude", CompositeOperator::xor_},
      {"-webkit-mask-composite", "xor", CompositeOperator::xor_},
      {"-webkit-mask-composite", "destination-out", CompositeOperator::destination_out},
      {"-webkit-mask-composite", "plus-lighter", CompositeOperator::plus_lighter},
  };
  for (const Case& c : cases) {
    auto longhands = read(c.property, c.value);
    ASSERT_EQ(longhands.size(), 1u) << c.property << ": " << c.value;
    EXPECT_EQ(typed_in<CompositeList>(longhands, PropertyId::mask_composite).operators, std::vector{c.want})
        << c.property << ": " << c.value;
  }
}

TEST(MaskValues, EachFormTakesTheWordsTheBrowserTakes) {
  struct Case {
    std::string_view property, value;
    bool kept;
  };
  const Case cases[] = {
      {"mask-origin", "fill-box", true},
      {"mask-origin", "content", false},
      {"mask-origin", "no-clip", false},
      {"mask-clip", "no-clip, view-box", true},
      {"mask-clip", "border", false},
      {"-webkit-mask-origin", "content", true},
      {"-webkit-mask-origin", "fill-box", false},
      {"-webkit-mask-clip", "padding", true},
      {"-webkit-mask-clip", "no-clip", false},
      {"mask-composite", "source-in", false},
      {"-webkit-mask-composite", "intersect", false},
      {"mask-mode", "alpha, luminance", true},
      {"mask-mode", "luminosity", false},
      {"-webkit-mask-size", "10px", true},
      {"-webkit-mask-image", "url(data:image/svg+xml;utf8,<svg/>)", true},
      {"mask", "linear-gradient(#000, #000) no-clip content-box", true},
      {"mask", "linear-gradient(#000, #000) padding", false},
      {"-webkit-mask", "linear-gradient(#000, #000) padding", true},
      {"mask", "linear-gradient(#000, #000) source-in", false},
      {"mask", "url(a.svg) url(b.svg)", false},
      {"mask", "url(a.svg) red", false},
      {"mask", "url(a.svg) add subtract", false},
      {"mask", "url(a.svg) content-box padding-box border-box", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!read(c.property, c.value).empty(), c.kept) << c.property << ": " << c.value;
  }
}

}  // namespace
}  // namespace htmldraw::css
