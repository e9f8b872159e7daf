// The tool-call one-liners of Claude Code and Codex records. Lines are never shortened here.
#include "sessions/tool_line.h"

#include <array>

#include "base/json_depth.h"
#include "sessions/record_depth.h"
#include "sessions/state.h"
#include "sessions/text.h"

namespace kirova::sessions {

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const std::string* string_member(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

std::string claude_tool_line(std::string_view name, const nlohmann::json& input) {
  const std::string tool(name);
  if (name == "Bash") {
    const std::string* command = string_member(input, "command");
    return "$ " + (command ? first_line(*command) : std::string());
  }
  static constexpr std::array<std::string_view, 7> keys = {"file_path", "path",        "pattern", "url",
                                                           "query",     "description", "prompt"};
  for (std::string_view key : keys) {
    const std::string* value = string_member(input, key);
    if (!value || value->empty()) continue;
    const bool is_path = key == "file_path" || key == "path";
    return tool + " " + (is_path ? file_name(*value) : first_line(*value));
  }
  return tool;
}

namespace {

std::optional<std::string> shell_line(const nlohmann::json& payload) {
  const std::string* arguments = string_member(payload, "arguments");
  if (!arguments || base::nests_deeper_than(*arguments, MAX_RECORD_DEPTH)) return std::nullopt;
  const nlohmann::json parsed = nlohmann::json::parse(*arguments, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  if (const std::string* cmd = string_member(parsed, "cmd")) return "$ " + first_line(*cmd);
  const nlohmann::json* command = member(parsed, "command");
  if (!command) return std::nullopt;
  if (command->is_string()) return "$ " + first_line(command->get_ref<const std::string&>());
  if (command->is_array() && !command->empty() && command->back().is_string()) {
    return "$ " + first_line(command->back().get_ref<const std::string&>());
  }
  return std::nullopt;
}

std::string patch_line(const nlohmann::json& payload) {
  const std::string* input = string_member(payload, "input");
  if (input) {
    static constexpr std::array<std::string_view, 3> headers = {
        "*** Update File: ", "*** Add File: ", "*** Delete File: "};
    for (std::string_view line : split_lines(*input)) {
      for (std::string_view header : headers) {
        if (line.starts_with(header)) return "Edit " + file_name(line.substr(header.size()));
      }
    }
  }
  return "Edit ";
}

}  // namespace

std::optional<std::string> tool_line(std::string_view name, const nlohmann::json& payload) {
  if (name == "shell" || name == "exec_command" || name == "shell_command") return shell_line(payload);
  if (name == "write_stdin") return std::nullopt;
  if (name == "apply_patch") return patch_line(payload);
  return std::string(name);
}

}  // namespace kirova::sessions
