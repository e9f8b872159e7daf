// Whether toml++ reads a text, as every part of Lumetra reads TOML, and where it stops when it doesn't.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kirova::models::connections {

// None when the text is TOML; else the place and the parser's reason, e.g. "line 3, column 1: …".
std::optional<std::string> toml_fault(std::string_view text);

}  // namespace kirova::models::connections
