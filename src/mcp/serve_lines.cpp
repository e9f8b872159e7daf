// Socket sessions: newline-delimited JSON-RPC, answered strictly in order. A line is bounded like
// an HTTP body, so a peer that never sends a line feed can't make the session hold unbounded memory.
#include "mcp/serve_lines.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "base/socket.h"
#include "base/utf8.h"
#include "mcp/server.h"

namespace kirova::mcp {
namespace {

// Lines are read this much at a time, so a long one takes the budget as it arrives, not all at once.
constexpr std::size_t LINE_PIECE_BYTES = 1 << 20;

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t\r\n") == std::string_view::npos; }

base::Result<void> write_line(const LineWriter& write, const nlohmann::json& answer) {
  std::string text;
  text.reserve(128);
  text += compact_json(answer);
  text += '\n';
  return write(text);
}

}  // namespace

std::string compact_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json out_of_memory_answer() {
  return error_answer(nullptr, server_error, "Lumetra: out of memory for this message; send a smaller one");
}

base::Result<void> serve_lines(const TextHandler& handle, base::BufferedReader& reader,
                               const LineWriter& write, const std::shared_ptr<MessageBudget>& budget,
                               const LineActivity& activity) {
  const auto too_large = [&](std::string why) -> base::Result<void> {
    const std::string message = fmt::format("a message is at most {} MB", MAX_MESSAGE_MB);
    KIROVA_TRY(write_line(write, error_answer(nullptr, parse_error, message)));
    return base::fail(std::move(why));
  };
  while (true) {
    // The line grows a piece at a time, each piece taken from the budget first. Room for the message
    // and its "\r\n"; anything longer is cut off and refused.
    MessageBudget::Share share = share_of(budget);
    std::string line;
    while (line.empty() || (line.back() != '\n' && line.size() < MAX_MESSAGE_BYTES + 2)) {
      std::string piece =
          KIROVA_TRY(reader.read_line(std::min(LINE_PIECE_BYTES, MAX_MESSAGE_BYTES + 2 - line.size())));
      if (piece.empty()) break;
      if (!share.grow_to(line.size() + piece.size()))
        return too_large(fmt::format("the server holds {} MB of messages already", budget->limit() >> 20));
      if (line.empty()) {
        line = std::move(piece);
      } else {
        line += piece;
      }
    }
    if (line.empty()) return {};
    std::size_t length = line.size();
    if (line.back() == '\n') length -= line.ends_with("\r\n") ? 2 : 1;
    if (length > MAX_MESSAGE_BYTES) return too_large(fmt::format("a line is over {} MB", MAX_MESSAGE_MB));
    if (activity) activity(true);
    std::optional<nlohmann::json> answer;
    if (auto fault = base::utf8_fault(line)) {
      answer = error_answer(nullptr, parse_error, "not UTF-8: " + *fault);
    } else if (!is_blank(line)) {
      try {
        answer = handle(line);
      } catch (const std::bad_alloc&) {
        answer = out_of_memory_answer();
      }
    }
    if (answer) KIROVA_TRY(write_line(write, *answer));
    if (activity) activity(false);
  }
}

base::Result<void> Server::serve_lines(int read_fd, int write_fd) const {
  base::BufferedReader reader(base::fd_source(read_fd), 8192);
  auto result =
      mcp::serve_lines([this](std::string_view text) { return handle_text(text); }, reader,
                       [write_fd](std::string_view bytes) { return base::send_all(write_fd, bytes); });
  ::close(read_fd);
  return result;
}

}  // namespace kirova::mcp
