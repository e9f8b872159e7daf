// The socket transport's line loop and what the transports share of answering: the message size
// limit, compact JSON text, and the handler type that stands for Server::handle_text.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/reader.h"
#include "mcp/message_budget.h"

namespace kirova::mcp {

// The largest message either transport takes: an HTTP body, or one line of a socket session.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 65 * 1048576;
inline constexpr std::size_t MAX_MESSAGE_MB = 65;
// What all connections together may hold of messages being read and answered: two of the largest.
inline constexpr std::size_t MESSAGE_BUDGET_BYTES = 2 * MAX_MESSAGE_BYTES;

// One message or batch text in, its answer (or nothing) out: Server::handle_text, or a stand-in.
using TextHandler = std::function<std::optional<nlohmann::json>(std::string_view text)>;

// Sends bytes to the peer.
using LineWriter = std::function<base::Result<void>(std::string_view bytes)>;

// The value as compact JSON text. Bytes of a string that aren't UTF-8 (a folder's name quoted in an
// error, say) are written as U+FFFD, so an answer always goes out.
std::string compact_json(const nlohmann::json& value);

// The answer to a message that ran the server out of memory: the one request fails, nothing else.
nlohmann::json out_of_memory_answer();

// Told true when a whole line has arrived and is being answered, false once it is.
using LineActivity = std::function<void(bool answering)>;

// Answers each line read with one line, in order, until the reader ends (success) or a read,
// write or serialization fails. A line over MAX_MESSAGE_BYTES, or one the shared `budget` can't
// hold, gets a -32700 answer and ends the session with an error.
base::Result<void> serve_lines(const TextHandler& handle, base::BufferedReader& reader,
                               const LineWriter& write,
                               const std::shared_ptr<MessageBudget>& budget = nullptr,
                               const LineActivity& activity = {});

}  // namespace kirova::mcp
