// Length checks come before "100 Continue", so a client announcing too much, or no length at all,
// gets the final refusal instead of an invitation to send.
#include "mcp/listen/body.h"

#include <charconv>
#include <optional>

#include "base/socket.h"
#include "base/utf8.h"
#include "mcp/serve_lines.h"

namespace kirova::listen {
namespace {

constexpr std::size_t CHUNK_SIZE_LINE_BYTES = 1024;
constexpr std::size_t TRAILER_BYTES = 16384;
constexpr std::size_t CHUNK_END_BYTES = 2;

// An unsigned 64-bit number in `base` with at most one leading "+"; nothing for any other text.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, int base) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Answer ends_early() { return error_page(400, "Bad Request", "the body ends early"); }

// One line within `limit` bytes that is UTF-8 and ends with a line feed.
std::optional<std::string> read_full_line(base::BufferedReader& reader, std::size_t limit) {
  auto line = reader.read_line(limit);
  if (!line || !line->ends_with('\n') || !base::is_utf8(*line)) return std::nullopt;
  return std::move(*line);
}

std::expected<void, Answer> handle_expect(const Headers& headers, int stream) {
  const auto expect = header_once(headers, "expect");
  if (!expect) return std::unexpected(expect.error());
  if (*expect && equals_ignoring_case(**expect, "100-continue")) {
    (void)base::send_all(stream, "HTTP/1.1 100 Continue\r\n\r\n");  // the client sends the body anyway
  }
  return {};
}

std::expected<std::string, Answer> read_chunked(base::BufferedReader& reader,
                                                mcp::MessageBudget::Share& share) {
  std::string body;
  while (true) {
    const auto size_line = read_full_line(reader, CHUNK_SIZE_LINE_BYTES);
    if (!size_line) return std::unexpected(ends_early());
    std::string_view size_text = trim(*size_line);
    size_text = trim(size_text.substr(0, size_text.find(';')));  // chunk extensions are ignored
    const auto size = parse_unsigned(size_text, 16);
    if (!size) return std::unexpected(error_page(400, "Bad Request", "a chunk's size isn't hex"));

    if (*size == 0) {
      std::size_t budget = TRAILER_BYTES;
      while (true) {
        const auto trailer = read_full_line(reader, budget);
        if (!trailer) return std::unexpected(ends_early());
        budget -= trailer->size();
        if (trim(*trailer).empty()) return body;
      }
    }
    if (*size > mcp::MAX_MESSAGE_BYTES - body.size() || !share.grow_to(body.size() + *size))
      return std::unexpected(too_large());
    auto data = reader.read_bytes(*size);
    if (!data || data->size() != *size) return std::unexpected(ends_early());
    body += *data;
    const auto end = reader.read_line(CHUNK_END_BYTES);
    if (!end || (*end != "\n" && *end != "\r\n")) return std::unexpected(ends_early());
  }
}

}  // namespace

std::expected<std::string, Answer> read_body(base::BufferedReader& reader, const Headers& headers, int stream,
                                             mcp::MessageBudget::Share& share) {
  const auto length = header_once(headers, "content-length");
  if (!length) return std::unexpected(length.error());
  const auto coding = header_once(headers, "transfer-encoding");
  if (!coding) return std::unexpected(coding.error());

  if (!*coding) {
    if (!*length) return std::unexpected(error_page(411, "Length Required", "send a Content-Length"));
    const auto size = parse_unsigned(**length, 10);
    if (!size) return std::unexpected(error_page(400, "Bad Request", "Content-Length isn't a number"));
    if (*size > mcp::MAX_MESSAGE_BYTES || !share.grow_to(*size)) return std::unexpected(too_large());
    if (auto expect = handle_expect(headers, stream); !expect) return std::unexpected(expect.error());
    auto body = reader.read_bytes(*size);
    if (!body || body->size() != *size) return std::unexpected(ends_early());
    return std::move(*body);
  }

  if (!equals_ignoring_case(**coding, "chunked") || *length) {
    return std::unexpected(
        error_page(501, "Not Implemented", "only chunked bodies, without a Content-Length"));
  }
  if (auto expect = handle_expect(headers, stream); !expect) return std::unexpected(expect.error());
  return read_chunked(reader, share);
}

}  // namespace kirova::listen
