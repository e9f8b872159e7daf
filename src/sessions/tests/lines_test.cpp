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

TEST(ParseLines, ConsumesWholeLinesOnlyAndSkipsJunk) {
  std::vector<nlohmann::json> records;
  EXPECT_EQ(parse_lines("{\"a\":1}", records), 0u);
  EXPECT_TRUE(records.empty());
  const std::string chunk = "{\"a\":1}\r\n\nnot json\n{\"b\":\xff}\n[2] x\n{\"c\":3}\n{\"d\":";
  EXPECT_EQ(parse_lines(chunk, records), chunk.size() - 5);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["a"], 1);
  EXPECT_EQ(records[1]["c"], 3);
}

std::string line_with(std::string_view key, std::string value, std::size_t pad_to) {
  std::string line = "{\"" + std::string(key) + "\" : \"" + value + "\",\"pad\":\"";
  const std::size_t tail = 2;
  if (line.size() + tail < pad_to) line += std::string(pad_to - line.size() - tail, 'p');
  return line + "\"}";
}

TEST(ShrinkLine, CutsLongStringsAndKeepsTheLineJson) {
  const std::string at_limit = line_with("v", std::string(10000, 'x'), lean::MAX_LINE);
  ASSERT_EQ(at_limit.size(), lean::MAX_LINE);
  EXPECT_EQ(lean::shrink_line(at_limit), at_limit);

  const std::string over = line_with("v", std::string(10000, 'x'), lean::MAX_LINE + 1);
  const auto parsed = nlohmann::json::parse(lean::shrink_line(over));
  EXPECT_EQ(parsed["v"].get<std::string>(), std::string(4096, 'x'));

  struct Case {
    const char* name;
    std::string content;
    std::string kept;
  };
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
    const std::size_t start = shrunk.find('"', shrunk.find(':')) + 1;
    EXPECT_EQ(shrunk.substr(start, shrunk.find('"', start) - start), c.kept) << c.name;
  }
}

TEST(ShrinkLine, LeavesArgumentsAndUnterminatedLinesWhole) {
  const std::string arguments = line_with("arguments", std::string(9000, 'x'), lean::MAX_LINE + 10);
  EXPECT_EQ(nlohmann::json::parse(lean::shrink_line(arguments))["arguments"].get<std::string>().size(),
            9000u);
  const std::string other = line_with("argument", std::string(9000, 'x'), lean::MAX_LINE + 10);
  EXPECT_EQ(nlohmann::json::parse(lean::shrink_line(other))["argument"].get<std::string>().size(),
            lean::MAX_STRING);
  const std::string open =
      "{\"a\":\"" + std::string(5000, 'x') + "\",\"b\":\"" + std::string(lean::MAX_LINE, 'y');
  EXPECT_TRUE(lean::shrink_line(open) == open);
}

TEST(RecordTime, ReadsUtcTimestampsAndFallsBackToNow) {
  EXPECT_EQ(record_time({{"timestamp", "1970-01-01T00:00:00Z"}}), 0.0);
  EXPECT_EQ(record_time({{"timestamp", "2024-02-29T12:30:15.5Z"}}), 1709209815.5);
  EXPECT_EQ(record_time({{"timestamp", "2024-03-01T00:00:00"}}), 1709251200.0);
  for (const nlohmann::json& odd : {nlohmann::json{{"timestamp", "2024-02-29T12:30:15+02:00"}},
                                    nlohmann::json{{"timestamp", "2024-02-29 12:30:15"}},
                                    nlohmann::json{{"timestamp", 17}}, nlohmann::json::object()}) {
    const double before = now_seconds();
    const double time = record_time(odd);
    EXPECT_GE(time, before) << odd.dump();
    EXPECT_LE(time, now_seconds()) << odd.dump();
  }
}

class LineReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() / ("lines-" + std::to_string(::getpid()) + ".jsonl"))
                .string();
    std::filesystem::remove(path_);
  }
  void TearDown() override { std::filesystem::remove(path_); }
  void append(const std::string& bytes) { std::ofstream(path_, std::ios::app | std::ios::binary) << bytes; }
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
    for (; added.size() < bytes; ++n)
      added += "{\"n\":" + std::to_string(n) + ",\"pad\":\"" + std::string(n % 97, 'p') + "\"}\n";
    append(added + "{\"n\":");
    const auto records = read();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(n - first));
    for (int i = 0; i < n - first; ++i) EXPECT_EQ(records[i]["n"], first + i);
    append(std::to_string(n++) + "}\n");
    ASSERT_EQ(read().size(), 1u);
  }
}

TEST_F(LineReaderTest, SkipsAHugeLineWithoutHoldingIt) {
  append("{\"n\":1}\n{\"big\":\"");
  const std::string block(1 << 20, 'x');
  for (std::size_t i = 0; i < MAX_HELD_LINE / block.size() + 2; ++i) append(block);
  EXPECT_EQ(read().size(), 1u);
  append("\"}\n{\"n\":2}\n");
  const auto records = read();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["n"], 2);
  EXPECT_EQ(offset_, std::filesystem::file_size(path_));
}

}  // namespace
}  // namespace kirova::sessions
