// Strict readers of JSON members for the models' value types: a missing or mistyped member is "none",
// never an exception, so one bad member makes the whole value unreadable where the type requires it.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kirova::models::internal {

using Json = nlohmann::json;

// A member that is present and not null.
const Json* member(const Json& object, const char* name);
std::optional<std::string> text_member(const Json& object, const char* name);
std::optional<double> number_member(const Json& object, const char* name);
std::optional<bool> bool_member(const Json& object, const char* name);
// A whole number (also written as 22.0) that fits 64 bits.
std::optional<std::int64_t> integer_member(const Json& object, const char* name);
// An integer from any JSON number value, as above.
std::optional<std::int64_t> whole_number(const Json& value);

// Parses text without exceptions: a discarded value when it is not JSON.
Json parse(std::string_view text);
// Writes compact JSON; text that is not UTF-8 is replaced rather than thrown on.
std::string dump(const Json& value);

}  // namespace kirova::models::internal
