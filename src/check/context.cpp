// The stored texts are part of the build, so a parse failure is a defect of the build and stops.
#include "check/context.h"

#include <cstdio>
#include <cstdlib>

#include "engine/context_texts.h"

namespace kirova::check {

namespace {

nlohmann::json parse_or_stop(const std::string& text, const char* message) {
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
  }
  return parsed;
}

}  // namespace

const nlohmann::json& context_schema() {
  static const nlohmann::json schema = parse_or_stop(engine::context_schema(), "context.schema.json is JSON");
  return schema;
}

const nlohmann::json& sample_context() {
  static const nlohmann::json sample = parse_or_stop(engine::sample_context(), "context.sample.json is JSON");
  return sample;
}

}  // namespace kirova::check
