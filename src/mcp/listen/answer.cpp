// Error pages are JSON-RPC errors so an MCP client shows the message instead of a bare status.
#include "mcp/listen/answer.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "mcp/serve_lines.h"

namespace kirova::listen {

Answer error_page(std::uint16_t status, std::string_view reason, std::string_view message) {
  // std::map keeps the members in byte order: error (code, message), id, jsonrpc.
  const nlohmann::json body = {
      {"error", {{"code", -32000}, {"message", fmt::format("Lumetra: {}", message)}}},
      {"id", nullptr},
      {"jsonrpc", "2.0"},
  };
  return Answer{
      .extra_headers = {}, .body = mcp::compact_json(body), .reason = std::string(reason), .status = status};
}

Answer too_large() {
  return error_page(413, "Content Too Large", fmt::format("a message is at most {} MB", mcp::MAX_MESSAGE_MB));
}

std::expected<std::optional<std::string_view>, Answer> header_once(const Headers& headers,
                                                                   std::string_view name) {
  std::optional<std::string_view> value;
  for (const auto& [key, text] : headers) {
    if (key != name) continue;
    if (value) return std::unexpected(error_page(400, "Bad Request", fmt::format("{} is sent twice", name)));
    value = text;
  }
  return value;
}

std::string answer_bytes(const Answer& answer) {
  std::string bytes = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\n"
      "Connection: close\r\n",
      answer.status, answer.reason, answer.body.size());
  if (!answer.body.empty()) bytes += "Content-Type: application/json\r\n";
  for (const auto& [name, value] : answer.extra_headers) bytes += fmt::format("{}: {}\r\n", name, value);
  bytes += "\r\n";
  bytes += answer.body;
  return bytes;
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view space = " \t\r\n\f\v";
  const std::size_t begin = text.find_first_not_of(space);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

}  // namespace kirova::listen
