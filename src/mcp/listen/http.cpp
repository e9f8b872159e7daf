// Every refusal happens before the message reaches the handler, in a fixed order: the Host and
// Origin checks keep web pages out (DNS rebinding), the token keeps other local programs out.
#include "mcp/listen/http.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <expected>
#include <new>
#include <optional>
#include <vector>

#include "base/deadline_reader.h"
#include "base/log.h"
#include "base/socket.h"
#include "base/utf8.h"
#include "mcp/listen/answer.h"
#include "mcp/listen/body.h"

namespace kirova::listen {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t DRAIN_BYTES = 1048576;
constexpr std::size_t BUFFER_BYTES = 8192;
constexpr std::array<std::string_view, 4> PROTOCOL_VERSIONS = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                               "2024-11-05"};

struct Head {
  std::string method, target, version;
  Headers headers;
};

// What goes back, and whether it is logged as a refusal.
struct Reply {
  Answer answer;
  bool logged = true;
};

Reply bad_request(std::string_view message) { return {error_page(400, "Bad Request", message)}; }

// The head's lines without their line ends, blank lines before the request line skipped; none
// when nothing usable arrived (the connection is then closed without an answer, or answered 408).
std::expected<std::vector<std::string>, std::optional<Reply>> read_head_lines(base::BufferedReader& reader) {
  std::vector<std::string> lines;
  std::size_t budget = HTTP_HEAD_BYTES;
  while (true) {
    auto read = reader.read_line(budget);
    if (!read) return std::unexpected(std::nullopt);
    std::string line = std::move(*read);
    if (!base::is_utf8(line)) return std::unexpected(bad_request("the headers aren't text"));
    if (line.empty() && lines.empty()) return std::unexpected(std::nullopt);
    budget -= line.size();
    if (!line.ends_with('\n')) {
      if (budget == 0) {
        return std::unexpected(
            Reply{error_page(431, "Request Header Fields Too Large", "the headers are too long")});
      }
      return std::unexpected(bad_request("the request ends early"));
    }
    while (line.ends_with('\n') || line.ends_with('\r')) line.pop_back();
    if (line.empty()) {
      if (lines.empty()) continue;
      return lines;
    }
    lines.push_back(std::move(line));
  }
}

std::expected<Head, Reply> parse_head(const std::vector<std::string>& lines) {
  Head head;
  std::vector<std::string_view> pieces;
  std::string_view request_line = lines.front();
  for (std::size_t start = 0;;) {
    const std::size_t space = request_line.find(' ', start);
    pieces.push_back(request_line.substr(start, space - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  if (pieces.size() != 3) return std::unexpected(bad_request("not an HTTP request"));
  if (pieces[2].size() < 7 || !pieces[2].starts_with("HTTP/1.")) {
    return std::unexpected(Reply{error_page(505, "HTTP Version Not Supported", "HTTP/1.1 only")});
  }
  head.method = pieces[0];
  head.target = pieces[1];
  head.version = pieces[2];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::unexpected(bad_request("a header without a colon"));
    const std::string_view name = line.substr(0, colon);
    if (name.empty() || name.find_first_of(" \t") != std::string_view::npos) {
      return std::unexpected(bad_request("a header's name has spaces"));
    }
    head.headers.emplace_back(ascii_lower(name), std::string(trim(line.substr(colon + 1))));
  }
  return head;
}

// Equal lengths first, then every byte, so the time taken doesn't say where a guess went wrong.
bool token_matches(std::string_view sent, std::string_view token) {
  if (sent.size() != token.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    difference |= static_cast<unsigned char>(sent[i] ^ token[i]);
  }
  return difference == 0;
}

bool equals_any_ignoring_case(std::string_view value, std::initializer_list<std::string> choices) {
  for (const std::string& choice : choices) {
    if (equals_ignoring_case(value, choice)) return true;
  }
  return false;
}

// The checks, in order; the first that fails gives the answer.
std::optional<Reply> check_request(const Head& head, const HttpConnection& connection) {
  const std::uint16_t port = connection.port;
  const auto host = header_once(head.headers, "host");
  if (!host) return Reply{host.error()};
  if (!*host ||
      !equals_any_ignoring_case(**host, {fmt::format("127.0.0.1:{}", port), fmt::format("localhost:{}", port),
                                         fmt::format("[::1]:{}", port)})) {
    return Reply{error_page(403, "Forbidden", "this server only answers requests for 127.0.0.1")};
  }

  const auto origin = header_once(head.headers, "origin");
  if (!origin) return Reply{origin.error()};
  if (*origin && !equals_any_ignoring_case(**origin, {fmt::format("http://127.0.0.1:{}", port),
                                                      fmt::format("http://localhost:{}", port)})) {
    return Reply{error_page(403, "Forbidden", "web pages can't use this server")};
  }

  if (std::string_view(head.target).substr(0, head.target.find('?')) != "/mcp") {
    return Reply{error_page(404, "Not Found", "MCP is at /mcp")};
  }

  if (head.method != "POST") {
    Answer answer = error_page(405, "Method Not Allowed", "only POST: this server sends no events");
    answer.extra_headers.emplace_back("Allow", "POST");
    return Reply{std::move(answer), false};  // clients probe for an event stream; nothing to log
  }

  const auto authorization = header_once(head.headers, "authorization");
  if (!authorization) return Reply{authorization.error()};
  bool authorised = false;
  if (*authorization) {
    const std::string_view value = **authorization;
    const std::size_t space = value.find(' ');
    authorised = space != std::string_view::npos && equals_ignoring_case(value.substr(0, space), "bearer") &&
                 token_matches(trim(value.substr(space + 1)), connection.token);
  }
  if (!authorised) {
    Answer answer = error_page(401, "Unauthorized",
                               "the token is missing or wrong: connect this app again in Lumetra's Settings");
    answer.extra_headers.emplace_back("WWW-Authenticate", "Bearer realm=\"Lumetra\"");
    return Reply{std::move(answer)};
  }

  const auto version = header_once(head.headers, "mcp-protocol-version");
  if (!version) return Reply{version.error()};
  if (*version &&
      std::find(PROTOCOL_VERSIONS.begin(), PROTOCOL_VERSIONS.end(), **version) == PROTOCOL_VERSIONS.end()) {
    // Clients probe with a newer version first and fall back on this answer (Claude Code does at every
    // `claude mcp list`): a step of the negotiation, not worth a line in the log.
    return Reply{error_page(400, "Bad Request",
                            fmt::format("MCP version {} isn't one this server speaks ({})", **version,
                                        fmt::join(PROTOCOL_VERSIONS, ", "))),
                 false};
  }

  const auto type = header_once(head.headers, "content-type");
  if (!type) return Reply{type.error()};
  if (!*type || !equals_ignoring_case(trim((*type)->substr(0, (*type)->find(';'))), "application/json")) {
    return Reply{error_page(415, "Unsupported Media Type", "send JSON (Content-Type: application/json)")};
  }
  return std::nullopt;
}

// The answer to the connection, or none when it is closed without one.
std::optional<Reply> answer_request(const HttpConnection& connection) {
  const Clock::time_point start = connection.start;
  base::DeadlineReader deadline(connection.stream.get(), start + connection.timings.head);
  // What the accept thread read of the head comes first, then the stream.
  std::size_t replayed = 0;
  base::BufferedReader reader(
      [&](char* buffer, std::size_t size) -> base::Result<std::size_t> {
        if (replayed == connection.received.size()) return deadline.read(buffer, size);
        const std::size_t take = std::min(size, connection.received.size() - replayed);
        std::copy_n(connection.received.data() + replayed, take, buffer);
        replayed += take;
        return take;
      },
      BUFFER_BYTES);

  auto lines = read_head_lines(reader);
  if (!lines) {
    if (lines.error()) return lines.error();
    if (Clock::now() - start < connection.timings.head) return std::nullopt;
    return Reply{error_page(408, "Request Timeout", "the request took too long")};
  }
  auto head = parse_head(*lines);
  if (!head) return head.error();

  deadline.set_deadline(start + connection.timings.request);
  if (auto refusal = check_request(*head, connection)) return refusal;

  // The body's share of the budget is held until its answer is made.
  mcp::MessageBudget::Share share = mcp::share_of(connection.budget);
  auto body = read_body(reader, head->headers, connection.stream.get(), share);
  if (!body) return Reply{std::move(body.error())};
  if (!base::is_utf8(*body)) return Reply{error_page(400, "Bad Request", "the body isn't UTF-8"), false};

  std::optional<nlohmann::json> value;
  try {
    value = (*connection.handler)(*body);
  } catch (const std::bad_alloc&) {
    value = mcp::out_of_memory_answer();
  }
  if (!value)
    return Reply{Answer{.extra_headers = {}, .body = {}, .reason = "Accepted", .status = 202}, false};
  return Reply{Answer{.extra_headers = {}, .body = mcp::compact_json(*value), .reason = "OK", .status = 200},
               false};
}

// After an error answer the client may still be sending; reading it for a moment lets the answer
// arrive instead of being lost to a reset.
void drain(int stream, std::chrono::milliseconds time) {
  ::shutdown(stream, SHUT_WR);
  base::DeadlineReader reader(stream, Clock::now() + time);
  std::array<char, BUFFER_BYTES> buffer;
  for (std::size_t left = DRAIN_BYTES; left > 0;) {
    auto got = reader.read(buffer.data(), std::min(buffer.size(), left));
    if (!got || *got == 0) return;
    left -= *got;
  }
}

}  // namespace

void serve_http(HttpConnection connection) {
  std::optional<Reply> reply;
  try {
    reply = answer_request(connection);
  } catch (const std::bad_alloc&) {
    // Reading this request ran out of memory: it fails alone, the server goes on.
    reply =
        Reply{error_page(503, "Service Unavailable", "out of memory for this message; send a smaller one")};
  }
  if (!reply) return;
  const Answer& answer = reply->answer;
  if (reply->logged) base::log("mcp", fmt::format("refused: {} {}", answer.status, answer.reason));
  if (auto sent = base::send_all(connection.stream.get(), answer_bytes(answer)); !sent) {
    base::log("mcp", "answering: " + sent.error().to_string());
  }
  if (answer.status >= 400) drain(connection.stream.get(), connection.timings.drain);
}

}  // namespace kirova::listen
