// Turning JSON into template values: null → none, non-negative integers → u64, negative → i64, other numbers
// → f64, arrays → lists, objects → maps in the JSON object's own order (byte order of keys for
// nlohmann::json, written order for nlohmann::ordered_json). Lists and maps nested deeper than
// max_value_depth become none.
#pragma once

#include <nlohmann/json.hpp>

#include "jinja/value.h"

namespace jinja {

Value from_json(const nlohmann::json& json);
// The same for JSON whose objects keep their written order.
Value from_json(const nlohmann::ordered_json& json);
// Back to JSON (tojson uses its own writer); host objects and callables become null.
nlohmann::json to_json(const Value& value);

}  // namespace jinja
