// Data documents and images as the application hands them over: ids, JSON (depth-capped), removal, checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data_entry.h"
#include "faces/info.h"
#include "htmldraw/encode/png.h"

namespace kirova::engine {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ParseDataEntry, GivesValuesNothingForNullAndErrorsWithTheKey) {
  auto value = parse_data_entry("weather", R"({"temp": 21, "sky": "clear"})");
  ASSERT_TRUE(value) << value.error().to_string();
  ASSERT_TRUE(value->has_value());
  EXPECT_EQ((**value)["temp"], 21);

  auto null = parse_data_entry("weather", " null ");
  ASSERT_TRUE(null);
  EXPECT_FALSE(null->has_value());

  auto broken = parse_data_entry("weather", "{");
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().to_string(), StartsWith("data \"weather\": "));
  EXPECT_GT(broken.error().to_string().size(), std::string("data \"weather\": ").size());

  auto bad_key = parse_data_entry("Weather", "1");
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error().to_string(), faces::check_id("data", "Weather").error().to_string());
}

TEST(ParseDataEntry, RefusesDeepNestingBeforeParsing) {
  EXPECT_TRUE(parse_data_entry("deep", nested(MAX_DATA_DEPTH)));
  auto too_deep = parse_data_entry("deep", nested(MAX_DATA_DEPTH + 1));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().to_string(), "data \"deep\": nested more than 128 levels deep");
  // A hostile document: far too deep for a recursive reader, and never closed.
  auto hostile = parse_data_entry("deep", std::string(1'000'000, '['));
  ASSERT_FALSE(hostile);
  EXPECT_THAT(hostile.error().to_string(), HasSubstr("nested more than 128"));
  // Brackets inside strings are text, escaped quotes included.
  auto in_text = parse_data_entry("deep", "[\"\\\"" + std::string(500, '[') + "\"]");
  EXPECT_TRUE(in_text) << in_text.error().to_string();
}

TEST(PrepareImage, ChecksTheKeyRemovesOnEmptyAndNamesTheKeyOnABadPicture) {
  auto png = htmldraw::encode::encode_png(std::vector<std::uint8_t>(4 * 4 * 4, 0x80), 4, 4);
  ASSERT_TRUE(png);
  auto image = prepare_image("logo", *png);
  ASSERT_TRUE(image) << image.error().to_string();
  ASSERT_TRUE(image->has_value());
  EXPECT_EQ(*(**image).bytes, *png);

  auto empty = prepare_image("logo", {});
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->has_value());

  auto garbage = prepare_image("logo", {1, 2, 3});
  ASSERT_FALSE(garbage);
  EXPECT_THAT(garbage.error().to_string(), StartsWith("image \"logo\": "));

  auto bad_key = prepare_image("Logo", *png);
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error().to_string(), faces::check_id("image", "Logo").error().to_string());
}

}  // namespace
}  // namespace kirova::engine
