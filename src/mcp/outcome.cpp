// Building tool outcomes and content items.
#include "mcp/outcome.h"

#include <fmt/format.h>

namespace kirova::mcp {

nlohmann::json text_item(std::string text) { return {{"type", "text"}, {"text", std::move(text)}}; }

nlohmann::json jpeg_item(std::span<const std::uint8_t> jpeg) {
  return {{"type", "image"}, {"mimeType", "image/jpeg"}, {"data", base64(jpeg)}};
}

std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += alphabet[n >> 18];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = bytes[i] << 16;
    if (rest == 2) n |= bytes[i + 1] << 8;
    out += alphabet[n >> 18];
    out += alphabet[(n >> 12) & 63];
    out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

ToolOutcome text_outcome(std::string text) {
  return {.content = {text_item(std::move(text))}, .is_error = false};
}

ToolOutcome error_outcome(std::string text) {
  return {.content = {text_item(std::move(text))}, .is_error = true};
}

ToolOutcome error_outcome(const base::Error& error) { return error_outcome(error.to_string()); }

ToolOutcome internal_error(std::string_view tool) {
  return error_outcome(
      fmt::format("{} failed unexpectedly (a bug in Lumetra; the log has the details)", tool));
}

}  // namespace kirova::mcp
