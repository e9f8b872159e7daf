// The line loop of the socket transport on its own, for the cases that need a reader the socket can't
// easily give: a line of 65 MB, and a read that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "base/reader.h"
#include "mcp/serve_lines.h"

namespace kirova::listen::testing {
namespace {

// A reader that produces `size` bytes of one endless line.
base::BufferedReader endless_line(std::size_t size) {
  auto left = std::make_shared<std::size_t>(size);
  return base::BufferedReader([left](char* buffer, std::size_t room) -> base::Result<std::size_t> {
    const std::size_t take = std::min(room, *left);
    std::fill_n(buffer, take, ' ');
    *left -= take;
    return take;
  });
}

TEST(ServeLines, ALineOverTheLimitIsRefusedAndEndsTheSession) {
  std::string written;
  const mcp::LineWriter write = [&](std::string_view bytes) -> base::Result<void> {
    written += bytes;
    return {};
  };
  int calls = 0;
  const mcp::TextHandler handle = [&](std::string_view) -> std::optional<nlohmann::json> {
    ++calls;
    return std::nullopt;
  };

  base::BufferedReader over = endless_line(mcp::MAX_MESSAGE_BYTES + 3);
  const auto ended = mcp::serve_lines(handle, over, write);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().to_string(), "a line is over 65 MB");
  EXPECT_EQ(written,
            R"({"error":{"code":-32700,"message":"a message is at most 65 MB"},"id":null,"jsonrpc":"2.0"})"
            "\n");
  EXPECT_EQ(calls, 0);

  // Exactly the limit (of blanks, so the handler isn't asked) is still a line.
  written.clear();
  base::BufferedReader at_limit = endless_line(mcp::MAX_MESSAGE_BYTES);
  EXPECT_TRUE(mcp::serve_lines(handle, at_limit, write));
  EXPECT_EQ(written, "");
}

// Lines take the shared budget as they arrive: one that would pass it is refused and ends the session,
// and each line's share goes back once it is answered.
TEST(ServeLines, ALineTheSharedBudgetCantHoldEndsTheSession) {
  auto budget = std::make_shared<mcp::MessageBudget>(3u << 20);
  std::string written;
  const mcp::LineWriter write = [&](std::string_view bytes) -> base::Result<void> {
    written += bytes;
    return {};
  };
  std::vector<std::size_t> held;
  const mcp::TextHandler handle = [&](std::string_view) -> std::optional<nlohmann::json> {
    held.push_back(budget->in_use());
    return nlohmann::json{{"ok", true}};
  };
  const std::string two_mb = "{\"a\":\"" + std::string(2u << 20, 'x') + "\"}\n";
  auto lines = std::make_shared<std::string>(two_mb + two_mb);
  base::BufferedReader reader([lines](char* buffer, std::size_t room) -> base::Result<std::size_t> {
    const std::size_t take = std::min(room, lines->size());
    std::copy_n(lines->data(), take, buffer);
    lines->erase(0, take);
    return take;
  });
  EXPECT_TRUE(mcp::serve_lines(handle, reader, write, budget));
  EXPECT_EQ(held, (std::vector<std::size_t>{two_mb.size(), two_mb.size()}));
  EXPECT_EQ(budget->in_use(), 0u);

  mcp::MessageBudget::Share other(budget);
  ASSERT_TRUE(other.grow_to(2u << 20));
  *lines = two_mb;
  const auto ended = mcp::serve_lines(handle, reader, write, budget);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().to_string(), "the server holds 3 MB of messages already");
  EXPECT_TRUE(written.ends_with(
      R"({"error":{"code":-32700,"message":"a message is at most 65 MB"},"id":null,"jsonrpc":"2.0"})"
      "\n"));
  EXPECT_EQ(held.size(), 2u);
  EXPECT_EQ(budget->in_use(), 2u << 20);
}

TEST(ServeLines, AReadFailureEndsTheLoopWithIt) {
  base::BufferedReader failing(
      [](char*, std::size_t) -> base::Result<std::size_t> { return base::fail("Connection reset by peer"); });
  const auto ended = mcp::serve_lines([](std::string_view) { return std::optional<nlohmann::json>(); },
                                      failing, [](std::string_view) -> base::Result<void> { return {}; });
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().to_string(), "Connection reset by peer");
}

}  // namespace
}  // namespace kirova::listen::testing
