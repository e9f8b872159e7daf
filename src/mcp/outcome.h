// Tool outcomes and their MCP content items: text, and JPEG previews as base64 images.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "mcp/server.h"

namespace kirova::mcp {

nlohmann::json text_item(std::string text);
nlohmann::json jpeg_item(std::span<const std::uint8_t> jpeg);

// Standard base64 (RFC 4648 alphabet, "=" padding).
std::string base64(std::span<const std::uint8_t> bytes);

ToolOutcome text_outcome(std::string text);
ToolOutcome error_outcome(std::string text);
// A failed tool: its error's chain joined by ": ".
ToolOutcome error_outcome(const base::Error& error);
// A tool run that broke one of its own assumptions.
ToolOutcome internal_error(std::string_view tool);

}  // namespace kirova::mcp
