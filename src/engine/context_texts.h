// The template context's JSON Schema and its sample context, as the program holds them: the bytes of
// src/context.schema.json and src/context.sample.json, embedded at build time.
#pragma once

#include <string>

namespace kirova::engine {

// Fresh copies on every call; they cannot fail.
std::string context_schema();
std::string sample_context();

}  // namespace kirova::engine
