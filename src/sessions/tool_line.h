// One log line per tool call: the command an agent runs, the file it edits, the pattern it searches for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kirova::sessions {

// A Claude Code "tool_use" item's name and "input" object; always a line.
std::string claude_tool_line(std::string_view name, const nlohmann::json& input);

// A Codex function-call payload; nullopt when the call gives no line.
std::optional<std::string> tool_line(std::string_view name, const nlohmann::json& payload);

// Member `key` of `object` when it is a string, else nullptr (also when `object` is not an object).
const std::string* string_member(const nlohmann::json& object, std::string_view key);
// Member `key` of `object`, or nullptr.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key);

}  // namespace kirova::sessions
