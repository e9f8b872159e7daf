// Reading the reply stream: frames, the errors for malformed ones, and the bounds on lines and frames.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/file.h"
#include "sessions/remote/reply.h"

namespace kirova::sessions::remote {
namespace {

// The replies of one stream, read from a file: each frame, then nullopt at the end, or the error text.
struct Read {
  std::vector<RemoteFrame> frames;
  std::optional<std::string> error;
};

Read read_all(const std::string& bytes, bool hello_seen = true) {
  const auto path = std::filesystem::temp_directory_path() / ("kirova-reply-" + base::random_name(8));
  std::ofstream(path, std::ios::binary) << bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::filesystem::remove(path);
  Read out;
  BufferedReader reader(fd);
  while (true) {
    auto reply = read_reply(reader, hello_seen);
    if (!reply) {
      out.error = reply.error().to_string();
      break;
    }
    if (!*reply) break;
    if (std::holds_alternative<Hello>(**reply)) hello_seen = true;
    out.frames.push_back(std::move(**reply));
  }
  ::close(fd);
  return out;
}

TEST(ReadReply, BannerLinesBeforeTheHelloAreDropped) {
  // Lines of any length: the reply-line limit is the protocol's, which starts at the hello.
  const std::string long_banner(MAX_REPLY_LINE * 3, 'b');
  for (const std::string& banner :
       {std::string("Welcome!\r\n\xFF\xFE garbage\nKIROVA 1 \n"), long_banner + "\n",
        "KIROVA 1" + std::string(MAX_REPLY_LINE, ' ') + "\n", std::string(MAX_REPLY_LINE - 1, 'b') + "\n"}) {
    const Read read = read_all(banner + "KIROVA 1\r\nH 0\n", false);
    EXPECT_EQ(read.error, std::nullopt) << banner.size();
    ASSERT_EQ(read.frames.size(), 2u) << banner.size();
    EXPECT_EQ(read.frames[0], RemoteFrame(Hello{}));
    EXPECT_EQ(read.frames[1], RemoteFrame(Heartbeat{.more = false}));
  }
  // A stream that ends inside a long banner line just ends.
  const Read cut = read_all(long_banner, false);
  EXPECT_EQ(cut.error, std::nullopt);
  EXPECT_TRUE(cut.frames.empty());
}

TEST(ReadReply, Frames) {
  const Read read =
      read_all("H 1\nH 1 \nD codex 5 3 1700000000 /home/me/a b.jsonl\nx\nyH 0\nD codex 0 0 soon /p\n");
  EXPECT_EQ(read.error, std::nullopt);
  ASSERT_EQ(read.frames.size(), 5u);
  EXPECT_EQ(read.frames[0], RemoteFrame(Heartbeat{.more = true}));
  EXPECT_EQ(read.frames[1], RemoteFrame(Heartbeat{.more = false}));
  EXPECT_EQ(read.frames[2], RemoteFrame(Data{.agent = "codex",
                                             .offset = 5,
                                             .length = 3,
                                             .mtime = 1700000000,
                                             .path = "/home/me/a b.jsonl",
                                             .bytes = "x\ny"}));
  EXPECT_EQ(read.frames[3], RemoteFrame(Heartbeat{.more = false}));
  EXPECT_EQ(std::get<Data>(read.frames[4]).mtime, 0);  // an mtime that isn't a number

  // A live state file, sent whole with its length; one whose process is gone says so.
  const Read live = read_all("L 9\n{\"pid\":7}H 0\nL 0\nL 2 ended\n{}");
  EXPECT_EQ(live.error, std::nullopt);
  ASSERT_EQ(live.frames.size(), 4u);
  EXPECT_EQ(live.frames[0], RemoteFrame(Live{"{\"pid\":7}"}));
  EXPECT_EQ(live.frames[2], RemoteFrame(Live{""}));
  EXPECT_EQ(live.frames[3], RemoteFrame(Live{"{}", true}));

  // Saved rules, sent whole with their length.
  const Read rules = read_all("R 3\nabcH 0\n");
  EXPECT_EQ(rules.error, std::nullopt);
  ASSERT_EQ(rules.frames.size(), 2u);
  EXPECT_EQ(rules.frames[0], RemoteFrame(Rules{"abc"}));
}

TEST(ReadReply, MalformedRepliesAreErrors) {
  const std::string long_line(100, 'z');
  const struct {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"H\n", "not a frame: H"},
      {"X 1\n", "not a frame: X 1"},
      {long_line + "\n", "not a frame: " + long_line.substr(0, 80)},
      {"D codex 0 1 5\n", "short header: D codex 0 1 5"},
      {"D codex 1x 1 5 /p\n", "not a number: 1x"},
      {"D codex 1 -1 5 /p\n", "not a number: -1"},
      {"D codex 123456789012345678901234 1 5 /p\n", "not a number: 12345678901234567890"},
      {"D codex 0 4194305 5 /p\n", "frame of 4194305 bytes"},
      {"D codex 0 10 5 /p\nshort", "the stream ended inside a frame"},
      {"L x\n", "not a number: x"},
      {"L 65537\n", "live file of 65537 bytes"},
      {"L 2 gone\n", "not a number: 2 gone"},
      {"R x\n", "not a number: x"},
      {"R 65537\n", "rules of 65537 bytes"},
      {"L 9\n{}", "the stream ended inside a frame"},
      {std::string(MAX_REPLY_LINE + 10, 'y'), "a line of more than 65536 bytes"},
  };
  for (const auto& c : cases) {
    const Read read = read_all(c.bytes);
    EXPECT_EQ(read.error, c.error) << c.bytes.substr(0, 40);
  }
}

TEST(ReadReply, TheLargestFrameIsRead) {
  const std::string bytes(MAX_FRAME, 'q');
  const Read read = read_all("D claude_code +0 4194304 1 /p\n" + bytes + "H 0\n");
  EXPECT_EQ(read.error, std::nullopt);
  ASSERT_EQ(read.frames.size(), 2u);
  EXPECT_EQ(std::get<Data>(read.frames[0]).bytes.size(), MAX_FRAME);
}

}  // namespace
}  // namespace kirova::sessions::remote
