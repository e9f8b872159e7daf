// The HTTP transport: one JSON-RPC POST per connection from a local, authorised client, answered
// once, then the connection is closed. No keep-alive, no event stream, no session id.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/unique_fd.h"
#include "mcp/serve_lines.h"

namespace kirova::listen {

inline constexpr std::size_t MAX_HTTP_CONNECTIONS = 4;
// The whole head, blank lines included, may take at most this many bytes.
inline constexpr std::size_t HTTP_HEAD_BYTES = 16384;

// How long a client may take: the head, the whole request (from the connection's start), and the
// drain after an error answer.
struct HttpTimings {
  std::chrono::milliseconds head{10'000};
  std::chrono::milliseconds request{60'000};
  std::chrono::milliseconds drain{1'000};
};

// One of the HTTP connection slots, taken when made and given back when it goes.
class HttpSlot {
 public:
  explicit HttpSlot(std::shared_ptr<std::atomic<std::size_t>> taken) : taken_(std::move(taken)) { ++*taken_; }
  HttpSlot(HttpSlot&&) = default;
  HttpSlot& operator=(HttpSlot&&) = delete;
  ~HttpSlot() {
    if (taken_) --*taken_;
  }

 private:
  std::shared_ptr<std::atomic<std::size_t>> taken_;
};

struct HttpConnection {
  std::string token;
  HttpSlot slot;
  std::shared_ptr<const mcp::TextHandler> handler;
  base::UniqueFd stream;  // blocking
  std::uint16_t port;     // the port being served, for the Host and Origin checks
  HttpTimings timings;
  std::shared_ptr<mcp::MessageBudget> budget;   // shared by every connection
  std::chrono::steady_clock::time_point start;  // when it was accepted: the deadlines count from here
  std::string received;                         // what the accept thread read of it already
};

// The body of an "mcp-http" thread.
void serve_http(HttpConnection connection);

}  // namespace kirova::listen
