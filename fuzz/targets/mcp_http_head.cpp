// Fuzz target: what a local client sends the MCP HTTP transport, head and body, on one connection. The
// handler behind it echoes the message, so only the transport's reading and checking is under test.
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_target.h"
#include "loopback_peer.h"
#include "mcp/listen/heads.h"
#include "mcp/listen/http.h"

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  static const auto handler = std::make_shared<const kirova::mcp::TextHandler>(
      [](std::string_view text) -> std::optional<nlohmann::json> {
        auto message = nlohmann::json::parse(text, nullptr, false);
        if (message.is_discarded()) return std::nullopt;
        return message;
      });
  static const auto budget = std::make_shared<kirova::mcp::MessageBudget>(kirova::mcp::MESSAGE_BUDGET_BYTES);
  // The accept thread hands over what it read of the head; the rest comes from the socket.
  const std::string_view sent(reinterpret_cast<const char*>(data), size);
  const std::size_t head = kirova::listen::whole_head_bytes(sent).value_or(0);
  int fd = kirova::fuzz::socket_holding(sent.substr(head));
  if (fd < 0) return 0;
  kirova::listen::HttpTimings timings;
  timings.drain = std::chrono::milliseconds(0);
  kirova::listen::serve_http({.token = "fuzz-token",
                              .slot = kirova::listen::HttpSlot(std::make_shared<std::atomic<std::size_t>>(0)),
                              .handler = handler,
                              .stream = kirova::base::UniqueFd(fd),
                              .port = 8765,
                              .timings = timings,
                              .budget = budget,
                              .start = std::chrono::steady_clock::now(),
                              .received = std::string(sent.substr(0, head))});
  return 0;
}
