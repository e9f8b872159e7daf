// Line splitting, shrinking of over-long lines, record times and the incremental file reader.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "sessions/lean/shrink.h"
#include "sessions/lines.h"
#include "sessions/record_time.h"
#include "sessions/state.h"

namespace kirova::sessions {
namespace {

// Exercises the path from raw transcript bytes to parsed records. The free functions for
// splitting, shrinking and timestamps are checked first on strings built in memory. The streaming
// shrinker must then give the same result as the whole-line one, however its input is cut. The
// last tests drive the reader through a growing temporary file, and then through chunks fed
// directly. In these the caller's offset and the reader's unfinished line carry over from one call
// to the next, so calls must keep their order and use the same pair.
TEST(ParseLines, ConsumesWholeLinesOnlyAndSkipsJunk) {
  std::vector<nlohmann::json> records;
  EXPECT_EQ(parse_lines("{\"a\":1}", records), 0u);
  EXPECT_TRUE(records.empty());
  // The complete lines end in CRLF, are empty, are not JSON, hold an invalid UTF-8 byte, or have
  // text after a value. The last five bytes, {"d": without a line feed, stay unconsumed, hence
  // size minus 5 below.
  const std::string chunk = "{\"a\":1}\r\n\nnot json\n{\"b\":\xff}\n[2] x\n{\"c\":3}\n{\"d\":";
  EXPECT_EQ(parse_lines(chunk, records), chunk.size() - 5);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["a"], 1);
  EXPECT_EQ(records[1]["c"], 3);
}

// Builds a two-member object padded with p to exactly pad_to bytes; a line already that long gets
// no padding and may exceed it. The value goes in unescaped, so callers can place raw JSON escapes
// at a chosen byte. The spaces around the colon make the shrinker cope with whitespace there.
std::string line_with(std::string_view key, std::string value, std::size_t pad_to) {
  std::string line = "{\"" + std::string(key) + "\" : \"" + value + "\",\"pad\":\"";
  // Room for the closing quote and brace, which the padding must leave free for the total to come
  // out exact.
  const std::size_t tail = 2;
  if (line.size() + tail < pad_to) line += std::string(pad_to - line.size() - tail, 'p');
  return line + "\"}";
}

TEST(ShrinkLine, CutsLongStringsAndKeepsTheLineJson) {
  // A line of exactly MAX_LINE bytes is still within the limit, so even its 10000-byte string
  // comes back untouched.
  const std::string at_limit = line_with("v", std::string(10000, 'x'), lean::MAX_LINE);
  ASSERT_EQ(at_limit.size(), lean::MAX_LINE);
  EXPECT_EQ(lean::shrink_line(at_limit), at_limit);

  // One byte more and the same string is cut to 4096 bytes, while the result still parses.
  const std::string over = line_with("v", std::string(10000, 'x'), lean::MAX_LINE + 1);
  const auto parsed = nlohmann::json::parse(lean::shrink_line(over));
  EXPECT_EQ(parsed["v"].get<std::string>(), std::string(4096, 'x'));

  struct Case {
    const char* name;
    std::string content;
    std::string kept;
  };
  // Three bytes in UTF-8. After 4095 letters the cut at 4096 would fall behind its first byte, so
  // the whole character has to go.
  const std::string euro = "\xE2\x82\xAC";
  const std::vector<Case> cases = {
      {"a character across the mark", std::string(4095, 'a') + euro + "zz", std::string(4095, 'a')},
      {"an escape across the mark", std::string(4095, 'a') + "\\nzz", std::string(4095, 'a')},
      {"a \\u escape across the mark", std::string(4093, 'a') + "\\u00e9zz", std::string(4093, 'a')},
      {"a surrogate pair kept whole", std::string(4084, 'a') + "\\ud83d\\ude00zz",
       std::string(4084, 'a') + "\\ud83d\\ude00"},
  };
  for (const Case& c : cases) {
    const std::string line = line_with("v", c.content + std::string(6000, 'b'), lean::MAX_LINE + 100);
    const std::string shrunk = lean::shrink_line(line);
    // The first quote after the first colon opens the value. Comparing the raw text up to the next
    // quote shows where the cut fell inside escapes, which parsing would hide; no case's content
    // holds a quote of its own.
    const std::size_t start = shrunk.find('"', shrunk.find(':')) + 1;
    EXPECT_EQ(shrunk.substr(start, shrunk.find('"', start) - start), c.kept) << c.name;
  }
}

TEST(ShrinkLine, LeavesArgumentsAndUnterminatedLinesWhole) {
  // A string under the key arguments is exempt from cutting, because its text is itself JSON that
  // is parsed later and would be broken by a cut.
  const std::string arguments = line_with("arguments", std::string(9000, 'x'), lean::MAX_LINE + 10);
  EXPECT_EQ(nlohmann::json::parse(lean::shrink_line(arguments))["arguments"].get<std::string>().size(),
            9000u);
  // One letter short of the exempt name: the match is on the whole key, so this value is cut.
  const std::string other = line_with("argument", std::string(9000, 'x'), lean::MAX_LINE + 10);
  EXPECT_EQ(nlohmann::json::parse(lean::shrink_line(other))["argument"].get<std::string>().size(),
            lean::MAX_STRING);
  // The first string is long enough to be cut, but the second never closes, so the line is
  // returned as it came. Comparing inside EXPECT_TRUE keeps a failure from printing both long
  // strings.
  const std::string open =
      "{\"a\":\"" + std::string(5000, 'x') + "\",\"b\":\"" + std::string(lean::MAX_LINE, 'y');
  EXPECT_TRUE(lean::shrink_line(open) == open);
}

// Hostile lines fed in pieces of every awkward size give what the whole line gives: an escape, a surrogate
// pair or a quote split between pieces, a name arguments split or escaped, a line ending in a string.
TEST(LineShrinker, InPiecesAsWhole) {
  const std::string long_x(9000, 'x');
  const std::vector<std::string> lines = {
      line_with("v", std::string(4093, 'a') + "\\u00e9" + long_x, lean::MAX_LINE + 100),
      line_with("v", std::string(4084, 'a') + "\\ud83d\\ude00" + long_x, lean::MAX_LINE + 100),
      line_with("v", std::string(4095, 'a') + "\\\"" + long_x + "\\\\", lean::MAX_LINE + 100),
      line_with("arguments", long_x, lean::MAX_LINE + 10),
      line_with("arguments", "\\\"" + long_x, lean::MAX_LINE + 10),
      "{\"a\\\"arguments\"\t:\r\"" + long_x + "\",\"b\":[\"" + long_x + "\",\"" + long_x + "\"]}",
      "{\"arguments\": 1, \"c\": \"" + long_x + "\", \"d\":\"" + long_x + "\"}",
      "{\"a\":\"" + long_x + "\",\"b\":\"" + std::string(lean::MAX_LINE, 'y'),
      "{\"a\":\"" + long_x + "\",\"b\":\"" + long_x + "\\",
      std::string(lean::MAX_LINE, ' ') + "{\"e\\u00e9\":\"" + long_x + "\"}",
  };
  // Each line is shrunk whole once, and that result is the yardstick for every piece size.
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    std::string whole = lean::shrink_line(line);
    // Fed in one go, just to learn whether the line ends inside a string.
    lean::LineShrinker reference;
    reference.add(line);
    // A line that ends inside a string isn't JSON whole or shrunk: the streamed copy says nothing.
    if (reference.in_string()) whole.clear();
    // The small sizes split escapes, keys and quotes at shifting places; the largest ones hand
    // over long runs, up to a whole short line at once.
    for (const std::size_t piece : {1u, 2u, 3u, 5u, 11u, 4097u, 65536u}) {
      lean::LineShrinker shrinker;
      for (std::size_t at = 0; at < line.size(); at += piece)
        shrinker.add(std::string_view(line).substr(at, piece));
      // The size counts the bytes fed, not the bytes kept after shrinking.
      EXPECT_EQ(shrinker.size(), line.size());
      EXPECT_EQ(shrinker.line(), whole) << "line " << index << " in pieces of " << piece;
    }
  }
  // The arguments value with an escaped quote before its name is the written rule's, kept whole.
  EXPECT_EQ(nlohmann::json::parse(lean::shrink_line(lines[5]))["a\"arguments"].get<std::string>().size(),
            9000u);
}

TEST(RecordTime, ReadsUtcTimestampsAndIsUnknownOtherwise) {
  EXPECT_EQ(record_time({{"timestamp", "1970-01-01T00:00:00Z"}}), 0.0);
  EXPECT_EQ(record_time({{"timestamp", "2024-02-29T12:30:15.5Z"}}), 1709209815.5);
  // A timestamp without the trailing Z is read as UTC too.
  EXPECT_EQ(record_time({{"timestamp", "2024-03-01T00:00:00"}}), 1709251200.0);
  // A zone offset, a space in place of the T, a number and a missing member all give NaN, which
  // has to be tested with isnan since NaN equals nothing, itself included.
  for (const nlohmann::json& odd : {nlohmann::json{{"timestamp", "2024-02-29T12:30:15+02:00"}},
                                    nlohmann::json{{"timestamp", "2024-02-29 12:30:15"}},
                                    nlohmann::json{{"timestamp", 17}}, nlohmann::json::object()}) {
    EXPECT_TRUE(std::isnan(record_time(odd))) << odd.dump();
  }
}

// Holds one reader and one offset for the whole test, so successive reads continue where the last
// one stopped. The process id in the file name keeps test processes running at once apart.
class LineReaderTest : public ::testing::Test {
 protected:
  // Appending never truncates, so a file left by an earlier run would otherwise put its lines in
  // front of this test's.
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() / ("lines-" + std::to_string(::getpid()) + ".jsonl"))
                .string();
    std::filesystem::remove(path_);
  }
  void TearDown() override { std::filesystem::remove(path_); }
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next read.
  void append(const std::string& bytes) { std::ofstream(path_, std::ios::app | std::ios::binary) << bytes; }
  // Gives just the records delivered by this call, while the reader moves offset_ forward. The
  // check is an EXPECT because gtest's fatal ASSERT cannot be used in a function that returns a
  // value.
  std::vector<nlohmann::json> read() {
    std::vector<nlohmann::json> records;
    EXPECT_TRUE(reader_.read(path_, offset_, [&](const nlohmann::json& r) { records.push_back(r); }));
    return records;
  }
  std::string path_;
  LineReader reader_;
  std::uint64_t offset_ = 0;
};

TEST_F(LineReaderTest, ReadsAppendedLinesOnceAndHoldsTheUnfinishedOne) {
  append("{\"n\":1}\n{\"n\":");
  auto records = read();
  ASSERT_EQ(records.size(), 1u);
  // The offset stops behind the last whole line, {"n":1} and its line feed, 8 bytes. The five
  // bytes of the unfinished line are held by the reader, so its read end is 8 + 5 = 13.
  EXPECT_EQ(offset_, 8u);
  EXPECT_EQ(reader_.read_end(offset_), 13u);
  EXPECT_TRUE(read().empty());  // nothing new: nothing parsed again
  append("2}\n{\"n\":3}\n");
  records = read();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["n"], 2);
  EXPECT_EQ(records[1]["n"], 3);
  EXPECT_EQ(offset_, std::filesystem::file_size(path_));
}

// Growths smaller than, near and past a read's buffer: lines that straddle the buffer's end are
// delivered once, whole.
TEST_F(LineReaderTest, GrowthsOfAnySizeDeliverEveryLineOnce) {
  int n = 0;
  for (const std::size_t bytes : {std::size_t{10}, std::size_t{70'000}, std::size_t{1'500'000}}) {
    SCOPED_TRACE(bytes);
    std::string added;
    const int first = n;
    // The padding varies from 0 to 96 bytes, so line ends fall at changing places in the buffer.
    // In the first round a single 17-byte line already passes the 10 bytes asked for.
    for (; added.size() < bytes; ++n)
      added += "{\"n\":" + std::to_string(n) + ",\"pad\":\"" + std::string(n % 97, 'p') + "\"}\n";
    append(added + "{\"n\":");
    const auto records = read();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(n - first));
    for (int i = 0; i < n - first; ++i) EXPECT_EQ(records[i]["n"], first + i);
    // Completes the line left open above and counts its number, so the next round starts after it.
    append(std::to_string(n++) + "}\n");
    ASSERT_EQ(read().size(), 1u);
  }
}

TEST_F(LineReaderTest, ReadsAHugeLineShrunkWithoutHoldingIt) {
  append("{\"n\":1}\n{\"big\":\"");
  const std::string block(1 << 20, 'x');
  // At least one whole block more than MAX_HELD_LINE, so a reader that kept the raw line would
  // pass its limit.
  for (std::size_t i = 0; i < MAX_HELD_LINE / block.size() + 2; ++i) append(block);
  EXPECT_EQ(read().size(), 1u);
  EXPECT_LT(reader_.unfinished().held(), 64u << 10);
  append("\"}\n{\"n\":2}\n");
  const auto records = read();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["big"], std::string(lean::MAX_STRING, 'x'));
  EXPECT_EQ(records[1]["n"], 2);
  // Shrinking changes the record but not the offset, which still counts every byte in the file.
  EXPECT_EQ(offset_, std::filesystem::file_size(path_));
}

// Made as they are fed, never stored: a tool result of 64 MiB is read as its record, shrunk; a line with
// no line feed for a gigabyte, one long string or many short ones, stays within the bound and the line
// after it is read.
TEST(LineReaderStream, LinesOfAnyLengthStayBounded) {
  const std::string block(1 << 20, 'x');
  // Each repeat is 8 bytes, so this comes to exactly 1 MiB, the same as the other block.
  std::string strings;
  while (strings.size() < block.size()) strings += "\"abc\\n\",";
  const std::string tool_result =
      R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","content":")";
  struct Case {
    const char* name;
    std::string opening;
    // A reference, so the cases share the megabyte blocks instead of copying them; both strings
    // must outlive the array.
    const std::string& repeated;
    std::size_t blocks;
    std::string closing;
    std::size_t records;  // from the long line
  };
  // The strings in the last case are all too short to cut, so shrinking cannot bring the line
  // under the bound, and it yields no record although its JSON is well formed.
  const Case cases[] = {
      {"a 64 MiB tool result", tool_result, block, 64, "\"}]}}", 1},
      {"a gigabyte in one string", "{\"a\":\"", block, 1024, "\"}", 1},
      {"a gigabyte of short strings", "[", strings, 1024, "\"\"]", 0},
  };
  for (const Case& c : cases) {
    LineReader reader;
    RecordParser parser;
    std::uint64_t offset = 0;
    std::vector<nlohmann::json> records;
    const RecordSink sink = [&](const nlohmann::json& record) { records.push_back(record); };
    std::size_t most = 0;
    reader.feed(c.opening, offset, parser, sink);
    for (std::size_t i = 0; i < c.blocks; ++i) {
      reader.feed(c.repeated, offset, parser, sink);
      // Sampled after every block, because the final feed ends the line and a peak in between
      // would go unseen.
      most = std::max(most, reader.unfinished().held());
    }
    reader.feed(c.closing + "\n{\"n\":2}\n", offset, parser, sink);
    EXPECT_LE(most, MAX_HELD_LINE + lean::MAX_LINE + (64u << 10)) << c.name;
    ASSERT_EQ(records.size(), c.records + 1) << c.name;
    if (c.records == 1) {
      EXPECT_LT(records[0].dump().size(), 16u << 10) << c.name;
    }
    EXPECT_EQ(records.back()["n"], 2) << c.name;
    // The 9 is the line feed after the closing text plus the 8 bytes of the short line. The offset
    // advances over a dropped line just as over a delivered one.
    EXPECT_EQ(offset, c.opening.size() + c.blocks * c.repeated.size() + c.closing.size() + 9) << c.name;
  }
}

}  // namespace
}  // namespace kirova::sessions
