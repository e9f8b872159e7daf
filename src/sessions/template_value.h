// Field writers: each appends (field name, converted value) to the map of the record being converted into a
// template value. Used for SessionView and for the casting engine's template context.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "jinja/value.h"
#include "sessions/state.h"

namespace kirova::template_value {

// JSON nested deeper than this is cut: the deeper value becomes none. The engine's own limit: the deepest
// value a template can read.
inline constexpr std::size_t MAX_JSON_DEPTH = jinja::max_value_depth;

void field_string(jinja::ValueMap& fields, std::string_view name, const std::string& text);
void field_str(jinja::ValueMap& fields, std::string_view name, std::string_view text);
void field_strings(jinja::ValueMap& fields, std::string_view name, const std::vector<std::string>& texts);
void field_u32(jinja::ValueMap& fields, std::string_view name, std::uint32_t number);
void field_u64(jinja::ValueMap& fields, std::string_view name, std::uint64_t number);
void field_f64(jinja::ValueMap& fields, std::string_view name, double number);
void field_status(jinja::ValueMap& fields, std::string_view name, sessions::Status status);
// Keys come out in ascending byte order (std::map's order).
void field_images(jinja::ValueMap& fields, std::string_view name,
                  const std::map<std::string, std::string>& images);
void field_map(jinja::ValueMap& fields, std::string_view name,
               const std::map<std::string, nlohmann::json>& map);
void field_sessions(jinja::ValueMap& fields, std::string_view name,
                    const std::vector<sessions::SessionView>& list);

// One JSON value as a template value: objects with keys ascending, nesting beyond MAX_JSON_DEPTH cut to none.
jinja::Value from_json(const nlohmann::json& json);

}  // namespace kirova::template_value
