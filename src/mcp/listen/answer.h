// HTTP answers of the face tools server: the answer record, the JSON-RPC error page, the rule for
// headers that may come only once, and the exact bytes an answer goes out as.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kirova::listen {

struct Answer {
  std::vector<std::pair<std::string, std::string>> extra_headers;
  std::string body;
  std::string reason;
  std::uint16_t status = 200;
};

// A request's headers in arrival order: lower-case names, trimmed values.
using Headers = std::vector<std::pair<std::string, std::string>>;

// A JSON-RPC error answer (code -32000, id null) whose message is "Lumetra: <message>".
Answer error_page(std::uint16_t status, std::string_view reason, std::string_view message);

// 413: a message is over the size limit.
Answer too_large();

// The value of the header `name` (lower case), or none; 400 when it comes more than once.
std::expected<std::optional<std::string_view>, Answer> header_once(const Headers& headers,
                                                                   std::string_view name);

// The head and body as they go out in one write.
std::string answer_bytes(const Answer& answer);

// ASCII-only case folding and comparison, as header names and values are compared.
std::string ascii_lower(std::string_view text);
bool equals_ignoring_case(std::string_view a, std::string_view b);

// Without surrounding spaces, tabs, carriage returns and line feeds.
std::string_view trim(std::string_view text);

}  // namespace kirova::listen
