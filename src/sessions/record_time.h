// The time of a transcript record, from its "timestamp" member read as UTC.
#pragma once

#include <nlohmann/json.hpp>

namespace kirova::sessions {

// Seconds since the epoch; NaN when the timestamp is missing or unreadable.
double record_time(const nlohmann::json& record);

}  // namespace kirova::sessions
