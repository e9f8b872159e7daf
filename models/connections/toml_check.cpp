// The one place the connections read TOML with toml++: the Codex editor edits only files it reads.
#include "models/connections/toml_check.h"

#include <fmt/format.h>

#include "base/toml.h"

namespace kirova::models::connections {

std::optional<std::string> toml_fault(std::string_view text) {
  const auto parsed = toml::parse(text);
  if (parsed) return std::nullopt;
  const auto& error = parsed.error();
  return fmt::format("line {}, column {}: {}", error.source().begin.line, error.source().begin.column,
                     error.description());
}

}  // namespace kirova::models::connections
