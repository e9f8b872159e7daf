// The ordered JSON value: parse faults with their offsets, what a round trip keeps and normalises, the
// edits, the indent unit, and Python's json reading back everything the writer produced.
#include "models/connections/ordered_json.h"

#include <gtest/gtest.h>

#include "peers.h"

namespace kirova::models::connections {
namespace {

using testing::run_peer;

struct Fault {
  std::string input;
  std::string reason;
  std::int64_t offset;
};

TEST(OrderedJSONParse, ReportsTheFirstFaultWithItsByteOffset) {
  const std::vector<Fault> faults = {
      {"", "expected a value", 0},
      {" \n\t ", "expected a value", 4},
      {"\xEF\xBB\xBF{}", "expected a value", 0},
      {"[1,]", "expected a value", 3},
      {"{\"a\":1,}", "expected a key", 7},
      {"[1 2]", "expected ]", 3},
      {"{\"a\" 1}", "expected :", 5},
      {"{\"a\":1", "expected }", 6},
      {"nul", "expected null", 3},
      {"tru", "expected true", 3},
      {"falsy", "expected false", 4},
      {"012", "more after the end", 1},
      {"{} x", "more after the end", 3},
      {"-", "expected a value", 1},
      {"+1", "expected a value", 0},
      {".5", "expected a value", 0},
      {"1.", "expected digits", 2},
      {"1e+", "expected digits", 3},
      {"\"abc", "unterminated string", 4},
      {"\"ab\\", "unterminated string", 4},
      {"\"a\tb\"", "a control character in a string", 3},
      {"\"\\x\"", "unknown escape", 3},
      {"\"\\u12g4\"", "expected four hex digits", 3},
      {"\"\\u12\"", "expected four hex digits", 3},
      {"\"\\uD83D\"", "a lone surrogate", 7},
      {"\"\\uD83Dx\"", "a lone surrogate", 7},
      {"\"\\uD83D\\n\"", "a lone surrogate", 8},
      {"\"\\uD83D\\u0041\"", "a lone surrogate", 13},
      {"\"\\uDE00\"", "a lone surrogate", 7},
      {"\"\xFF\"", "not UTF-8", 3},
      {"\"\xED\xA0\x80\"", "not UTF-8", 5},
  };
  for (const auto& fault : faults) {
    const auto result = OrderedJSON::parse(fault.input);
    ASSERT_FALSE(result) << fault.input;
    EXPECT_EQ(result.error().reason, fault.reason) << fault.input;
    EXPECT_EQ(result.error().offset, fault.offset) << fault.input;
  }
  EXPECT_EQ(OrderedJSON::parse("x").error().description(), "expected a value at byte 0");
}

TEST(OrderedJSONParse, NestingStopsPast256Levels) {
  EXPECT_TRUE(OrderedJSON::parse(std::string(256, '[') + std::string(256, ']')));
  const auto deep = OrderedJSON::parse(std::string(257, '[') + std::string(257, ']'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), (OrderedJSON::ParseError{256, "nested too deeply"}));
  const auto number = OrderedJSON::parse(std::string(256, '[') + "1" + std::string(256, ']'));
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error(), (OrderedJSON::ParseError{256, "nested too deeply"}));
}

TEST(OrderedJSONParse, DecodesSurrogatePairsAndNul) {
  const auto pair = OrderedJSON::parse("\"\\uD83D\\uDE00\\u0000\"");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->text(), std::string("\xF0\x9F\x98\x80\0", 5));
}

TEST(OrderedJSONWrite, KeepsOrderDuplicatesAndNumberTextsAndNormalisesTheRest) {
  const std::string input =
      R"({"b": 1.50, "a": [1E3, -0, true, null], "b": "\/\u00e9\u001b", "e": {}, "f": []})";
  const auto value = OrderedJSON::parse(input);
  ASSERT_TRUE(value);
  const std::string expected =
      "{\n"
      "  \"b\": 1.50,\n"
      "  \"a\": [\n"
      "    1E3,\n"
      "    -0,\n"
      "    true,\n"
      "    null\n"
      "  ],\n"
      "  \"b\": \"/\xC3\xA9\\u001B\",\n"
      "  \"e\": {},\n"
      "  \"f\": []\n"
      "}\n";
  EXPECT_EQ(value->data("  "), expected);
  const auto again = OrderedJSON::parse(value->data("\t"));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *value);
  EXPECT_EQ(OrderedJSON::object({{"a", OrderedJSON::array()}}).data("  "), "{\n  \"a\": []\n}\n");
}

TEST(OrderedJSONValue, EqualityIsCanonicalForTextsAndExactForNumbers) {
  EXPECT_EQ(OrderedJSON::string("caf\xC3\xA9"), OrderedJSON::string("cafe\xCC\x81"));
  EXPECT_NE(OrderedJSON::string("cafe"), OrderedJSON::string("caf\xC3\xA9"));
  EXPECT_NE(OrderedJSON::number("1.0"), OrderedJSON::number("1"));
  EXPECT_NE(OrderedJSON::object({{"a", {}}, {"b", {}}}), OrderedJSON::object({{"b", {}}, {"a", {}}}));
  const auto decomposed = OrderedJSON::object({{"cafe\xCC\x81", OrderedJSON::boolean(true)}});
  ASSERT_NE(decomposed["caf\xC3\xA9"], nullptr);
}

TEST(OrderedJSONValue, EditsByKey) {
  const auto one = OrderedJSON::number("1");
  const auto two = OrderedJSON::number("2");
  const auto doc = OrderedJSON::object({{"a", one}, {"b", two}, {"a", two}});
  ASSERT_NE(doc["a"], nullptr);
  EXPECT_EQ(*doc["a"], two);
  EXPECT_EQ(doc["z"], nullptr);
  EXPECT_EQ(doc.setting("a", OrderedJSON::null()), OrderedJSON::object({{"a", {}}, {"b", two}}));
  EXPECT_EQ(doc.setting("c", one), OrderedJSON::object({{"a", one}, {"b", two}, {"a", two}, {"c", one}}));
  EXPECT_EQ(doc.removing("a"), OrderedJSON::object({{"b", two}}));
  const auto text = OrderedJSON::string("x");
  EXPECT_EQ(text.setting("a", one), text);
  EXPECT_EQ(OrderedJSON::array({one}).removing("a"), OrderedJSON::array({one}));
  EXPECT_EQ(text["a"], nullptr);
  EXPECT_EQ(text.string_value(), "x");
  EXPECT_EQ(one.string_value(), std::nullopt);
}

TEST(OrderedJSONIndent, TakesTheFirstIndentedLineWithContent) {
  EXPECT_EQ(OrderedJSON::indent_unit("{\n    \"a\": 1\n}\n"), "    ");
  EXPECT_EQ(OrderedJSON::indent_unit("{\n\t\"a\": 1\n}"), "\t");
  EXPECT_EQ(OrderedJSON::indent_unit("{\n \t\"a\": 1\n}"), " \t");
  EXPECT_EQ(OrderedJSON::indent_unit("{\"a\": 1}"), "  ");
  EXPECT_EQ(OrderedJSON::indent_unit(""), "  ");
  EXPECT_EQ(OrderedJSON::indent_unit("{\n   \r\n\n   \n\t\"a\": 1\r\n}"), "\t");
  EXPECT_EQ(OrderedJSON::indent_unit("{\n" + std::string(8, ' ') + "\"a\": 1\n}"), std::string(8, ' '));
  EXPECT_EQ(OrderedJSON::indent_unit("{\n" + std::string(9, ' ') + "\"a\": 1\n}"), "  ");
  EXPECT_EQ(OrderedJSON::indent_unit("{\n" + std::string(1000, ' ') + "\"a\": 1\n}"), "  ");
}

TEST(OrderedJSONWrite, StopsAtTheLimitWithoutWritingPastIt) {
  const auto nested = OrderedJSON::parse(std::string(200, '[') + std::string(200, ']'));
  ASSERT_TRUE(nested);
  const std::string whole = nested->data("  ");
  EXPECT_GT(whole.size(), 80000u);  // a bracket per line, each indented as deep as it stands
  EXPECT_TRUE(nested->data("  ", whole.size()) == whole);
  EXPECT_FALSE(nested->data("  ", whole.size() - 1));
  EXPECT_FALSE(nested->data("  ", 100));
}

// Python's json, with duplicate members kept as pairs and numbers as their texts, must read our output
// as the same document as the input.
TEST(OrderedJSONPeer, PythonReadsWhatWeWroteAsTheInput) {
  if (!testing::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::vector<std::string> documents = {
      R"({"mcpServers": {"x": {"command": "a", "args": ["-U", "/tmp/s"]}}, "n": 1.50e-3, "n": -0})",
      "{\r\n\t\"odd\" :\t[ 1 , 2.0,\r\n {\"k\":null}],\"uni\": \"\\ud83d\\ude00 caf\xC3\xA9 \\u001f\\\\\"}",
      R"([[], {}, "", 0, 1E+2, false])",
      R"("just text")",
  };
  testing::TempFolder folder;
  const std::string script = R"(
import json, sys
def load(path):
    with open(path, 'rb') as f:
        return json.loads(f.read().decode('utf-8'), object_pairs_hook=list,
                          parse_float=lambda t: ('n', t), parse_int=lambda t: ('n', t))
original, ours = load(sys.argv[1]), load(sys.argv[2])
print('same' if original == ours else 'differ: %r vs %r' % (original, ours))
)";
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const auto value = OrderedJSON::parse(documents[i]);
    ASSERT_TRUE(value) << value.error().description();
    const auto in = folder / ("in" + std::to_string(i) + ".json");
    const auto out = folder / ("out" + std::to_string(i) + ".json");
    testing::write_text(in, documents[i]);
    testing::write_text(out, value->data(i % 2 ? "\t" : "  "));
    const auto run = run_peer("python3", {"-c", script, in.string(), out.string()});
    EXPECT_EQ(run.output, "same\n") << documents[i];
  }
}

}  // namespace
}  // namespace kirova::models::connections
