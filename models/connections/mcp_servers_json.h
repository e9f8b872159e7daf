// The "mcpServers" object of a JSON settings document (the Claude app's settings, Claude Code's user file):
// the state of our entry, adding it in the command form, removing it, and the names listed.
#pragma once

#include <expected>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "models/connections/connection_state.h"
#include "models/connections/face_server.h"
#include "models/connections/settings_rewrite.h"

namespace kirova::models::connections::MCPServersJSON {

// The entry the caller wants there.
struct CommandForm {
  std::string program;
  std::vector<std::string> arguments;
  bool operator==(const CommandForm&) const = default;
};
struct HttpForm {
  std::string url;
  std::string authorization;
  bool operator==(const HttpForm&) const = default;
};
using Form = std::variant<CommandForm, HttpForm>;

struct Problem {
  enum class Kind { not_json, unexpected_shape, too_large };
  Kind kind;
  std::string text;  // for not_json: the parse error's description; for too_large: the sizes
  bool operator==(const Problem&) const = default;
};

// An edited document may be at most this many times the original's size, and this much more: enough for
// a file written without indentation and our entry, never the square-of-the-depth growth of deep nesting.
inline constexpr std::size_t max_growth = 8;
inline constexpr std::size_t growth_slack = 64 * 1024;

// Empty, or only spaces, tabs and line breaks.
bool is_blank(std::string_view bytes);
ConnectionState state(const FileContent& document, const std::string& name, const Form& wanted);
std::expected<std::string, Problem> add(const FileContent& document, const MCPEndpoint& endpoint);
// The input unchanged (none stays none) when neither our entry nor the former one is there.
std::expected<FileContent, Problem> remove(const FileContent& document, const std::string& name);
std::set<std::string> server_names(const FileContent& document);

}  // namespace kirova::models::connections::MCPServersJSON
