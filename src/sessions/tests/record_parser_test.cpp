// The record parser must give exactly the records nlohmann gives, number types included, and reject the
// same lines.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "sessions/record_depth.h"
#include "sessions/record_parser.h"

namespace kirova::sessions {
namespace {

// Equal values and equal types all the way down (nlohmann's == calls 1u and 1 equal).
bool same(const nlohmann::json& a, const nlohmann::json& b) {
  // nlohmann keeps signed, unsigned and floating numbers as three types, so a 5 held as signed and
  // a 5 held as unsigned differ here although == accepts them.
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Objects keep their members sorted by key, so walking both in step pairs equal keys whatever
    // their order in the text. The size check above keeps `right` from running past its end.
    for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right) {
      if (left.key() != right.key() || !same(*left, *right)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) return false;
    }
    return true;
  }
  // -0.0 == 0.0 holds, so the sign bit is compared as well.
  if (a.is_number_float()) return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
  return a == b;
}

TEST(RecordParser, GivesWhatNlohmannGives) {
  // Only the input is listed, since the expected result is computed below. The integers sit on the
  // edges of 64 bits: 18446744073709551615 still fits unsigned, while one more becomes a double.
  // For the repeated key "a", the last value, 2, wins.
  const std::vector<std::string> lines = {
      R"({"type":"assistant","message":{"usage":{"output_tokens":87,"input_tokens":0}}})",
      R"({"n":[0,1,-1,9223372036854775807,9223372036854775808,18446744073709551615,-9223372036854775808]})",
      R"({"big":18446744073709551616,"neg":-9223372036854775809})",
      R"({"zero":-0,"list":[1,-0],"date":"2026-01-02"})",
      R"({"float":-0.0,"e":1e2,"half":0.5,"tiny":1e-400,"huge":1e999,"neg":-1.5E+3})",
      R"({"a":1,"a":2,"b":{"c":[],"d":{}}})",
      R"({"s":"tab\there \"q\" \\ \/ \b\f\n\r \u00e9 \u20ac \ud83d\ude00"})",
      R"({"lone":"\ud83d x"})",
      R"({"low":"\ude00"})",
      R"({"upper":"\uD83D\uDE00","top":"\udbff\udfff","nul":"\u0000"})",
      R"({"unpaired":"\ud83d\u0041"})",
      "{\"raw\":\"a\tb\"}",
      "{\"cr\":1}\r",
      "\t{\"ws\" :\n [ true , false , null ] }  ",
      "{\"utf\":\"\xE2\x82\xAC\"}",
      "{\"bad\":\"\xff\"}",
      "{\"cut\":\"\xE2\x82\"}",
      "{\"del\":\"\x7f\"}",
      "{\"encoded surrogate\":\"\xED\xA0\x80\"}",
      "{\"overlong\":\"\xC0\x80\"}",
      "{\"past\":\"\xF4\x90\x80\x80\"}",
      "{\"ctl\":\"a\x01b\"}",
      "\"just a string\"",
      "42",
      "",
      "   ",
      "not json",
      "[2] x",
      "{\"a\":1,}",
      "{\"a\":01}",
      "{\"a\":1",
      "{\"a\":\"\\x\"}",
  };
  // One parser takes all the lines, so anything a rejected line left behind would show in the
  // next.
  RecordParser parser;
  for (const std::string& line : lines) {
    // With false as the last argument a bad line, such as one with text after its value, gives a
    // discarded value instead of an exception.
    const nlohmann::json expected = nlohmann::json::parse(line, nullptr, false);
    const std::optional<nlohmann::json> got = parser.parse(line);
    if (expected.is_discarded()) {
      EXPECT_FALSE(got.has_value()) << line.substr(0, 80);
    } else {
      ASSERT_TRUE(got.has_value()) << line.substr(0, 80);
      EXPECT_TRUE(same(*got, expected)) << line.substr(0, 80) << " gave " << got->dump();
    }
  }
}

// Short, then 200,000 characters, then short again: the last line must show nothing of the long
// one.
TEST(RecordParser, ReusedAcrossLinesOfDifferentSizes) {
  RecordParser parser;
  const std::string long_text(200000, 'x');
  for (const std::string& line :
       {std::string(R"({"a":1})"), R"({"t":")" + long_text + R"("})", std::string(R"({"b":[2]})")}) {
    const std::optional<nlohmann::json> got = parser.parse(line);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(same(*got, nlohmann::json::parse(line)));
  }
}

// arrays(2, "1") gives [[1]].
std::string arrays(std::size_t depth, std::string_view inside = "") {
  return std::string(depth, '[') + std::string(inside) + std::string(depth, ']');
}

// objects(2) gives {"a":{"a":1}}: the innermost number adds no level.
std::string objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
  return text + "1" + std::string(depth, '}');
}

TEST(RecordParser, RefusesRecordsNestedTooDeep) {
  // A big integer sends a line down the fallback path, which must hold the same limit.
  const std::string_view big = "18446744073709551616";
  // Depth is what counts, not the number of brackets: the two sibling arrays open 2 *
  // MAX_RECORD_DEPTH - 1 of them but nest only to the limit, so a closing bracket must give its
  // level back. In the last case an escaped quote stands between the two runs, and taking it for
  // the string's end would count the 5000 braces after it. The 8000-deep cases need the limit to
  // stay below 8000.
  const struct {
    std::string line;
    bool parsed;
  } cases[] = {
      {arrays(MAX_RECORD_DEPTH), true},
      {arrays(MAX_RECORD_DEPTH + 1), false},
      {arrays(MAX_RECORD_DEPTH, big), true},
      {arrays(MAX_RECORD_DEPTH + 1, big), false},
      {objects(MAX_RECORD_DEPTH), true},
      {objects(MAX_RECORD_DEPTH + 1), false},
      {"[" + arrays(MAX_RECORD_DEPTH - 1) + "," + arrays(MAX_RECORD_DEPTH - 1) + "]", true},
      {arrays(8000), false},
      {arrays(8000, big), false},
      // Brackets inside strings are text.
      {"{\"s\":\"" + std::string(5000, '[') + "\\\"" + std::string(5000, '{') + "\"}", true},
  };
  RecordParser parser;
  for (const auto& c : cases) {
    const std::optional<nlohmann::json> got = parser.parse(c.line);
    // The deepest cases run to 16,000 bytes and more, so a failure prints only the start and the
    // size.
    EXPECT_EQ(got.has_value(), c.parsed) << c.line.substr(0, 12) << " of " << c.line.size() << " bytes";
    // EXPECT_EQ lets the test go on after a mismatch, so `got` may be empty even where a record
    // was expected. `same` recurses once per level, so it is run only on what the parser accepted.
    if (got) {
      EXPECT_TRUE(same(*got, nlohmann::json::parse(c.line)));
    }
  }
}

}  // namespace
}  // namespace kirova::sessions
