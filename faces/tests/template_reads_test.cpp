// The kit and the shipped faces read only what the context's schema has: the checker refuses any other
// read, and a kit read it refused would fail every face that imports it.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/file.h"
#include "jinja/environment.h"

namespace kirova::faces_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string read_text(const fs::path& path) {
  auto text = base::read_file(path);
  EXPECT_TRUE(text) << path << ": " << text.error().to_string();
  return text ? *text : std::string();
}

const json& any_value() {
  static const json any = json::object();
  return any;
}

const json& resolve(const json& schema, const json& node) {
  if (!node.contains("$ref")) return node;
  const std::string ref = node["$ref"];  // "#/$defs/<name>"
  return schema["$defs"][ref.substr(ref.rfind('/') + 1)];
}

// The step from `node` into one member: a named property, or any key where the object allows more.
const json* member(const json& schema, const json& node, const std::string& key) {
  const json& at = resolve(schema, node);
  if (at.contains("properties") && at["properties"].contains(key)) return &at["properties"][key];
  if (at.contains("additionalProperties")) {
    const json& more = at["additionalProperties"];
    if (more.is_object()) return &more;
    if (more == true) return &any_value();
  }
  return nullptr;
}

// A dotted path as the template analysis writes it ("data.sun.is_day", "images[]").
bool schema_has(const json& schema, const std::string& path) {
  const json* node = &schema;
  std::stringstream parts(path);
  for (std::string part; std::getline(parts, part, '.');) {
    bool indexed = part.ends_with("[]");
    if (indexed) part.resize(part.size() - 2);
    node = member(schema, *node, part);
    if (!node) return false;
    while (indexed) {
      const json& at = resolve(schema, *node);
      if (at.contains("items")) {
        node = &at["items"];
      } else if (at.contains("additionalProperties") && at["additionalProperties"].is_object()) {
        node = &at["additionalProperties"];
      } else {
        return false;
      }
      indexed = false;
    }
  }
  return true;
}

TEST(TemplateReads, TheKitAndTheShippedFacesReadOnlySchemaFields) {
  const fs::path source(KIROVA_SOURCE_DIR);
  const json schema = json::parse(read_text(source / "src" / "context.schema.json"));
  jinja::Environment env;
  const std::vector<std::pair<std::string, fs::path>> templates = {
      {"kit/v1.html", source / "faces" / "kit" / "v1.html"},
      {"agents/main.html", source / "faces" / "agents" / "main.html"},
      {"agents/grid.html", source / "faces" / "agents" / "grid.html"},
      {"agents/focus.html", source / "faces" / "agents" / "focus.html"},
      {"agents/parts.html", source / "faces" / "agents" / "parts.html"},
      {"home/main.html", source / "faces" / "home" / "main.html"},
      {"home/morning.html", source / "faces" / "home" / "morning.html"},
      {"home/parts.html", source / "faces" / "home" / "parts.html"},
      {"example/main.html", fs::path(KIROVA_TEST_DATA) / "example" / "main.html"},
  };
  for (const auto& [name, path] : templates) {
    auto added = env.add_template(name, read_text(path));
    ASSERT_TRUE(added) << added.error().to_string();
  }
  for (const auto& [name, path] : templates) {
    auto reads = env.template_variables(name);
    ASSERT_TRUE(reads) << reads.error().to_string();
    EXPECT_FALSE(reads->empty()) << name;
    for (const auto& read : *reads) EXPECT_TRUE(schema_has(schema, read)) << name << " reads " << read;
  }
  // The checker's own guard: a path the schema lacks is caught.
  EXPECT_FALSE(schema_has(schema, "data.weather.wind_speed"));
  EXPECT_FALSE(schema_has(schema, "session"));
  EXPECT_TRUE(schema_has(schema, "sessions[].project"));
  EXPECT_TRUE(schema_has(schema, "options.anything"));
}

}  // namespace
}  // namespace kirova::faces_test
