// The tool catalogue: the seven tools AI apps are offered, with their texts and argument schemas.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace kirova::mcp {

// The list `tools/list` answers, built afresh on every call.
nlohmann::json tools();

// Whether `name` is one of the catalogue's tools.
bool is_tool(std::string_view name);

}  // namespace kirova::mcp
