// The checker's parsed copies of the template context's JSON Schema and sample context, made on first
// use and shared read-only for the life of the process.
#pragma once

#include <nlohmann/json.hpp>

namespace kirova::check {

const nlohmann::json& context_schema();
const nlohmann::json& sample_context();

}  // namespace kirova::check
