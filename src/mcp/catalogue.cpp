// The seven tool descriptors, their argument schemas and annotations, exactly as AI apps read them.
#include "mcp/catalogue.h"

#include <algorithm>
#include <array>

#include "check/situations.h"

namespace kirova::mcp {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 7> tool_names = {
    "get_authoring_guide", "get_context_schema", "get_sample_context", "list_faces", "get_face",
    "check_face",          "save_face"};

json id_schema() {
  return {
      {"type", "string"},
      {"description",
       "The face's id, which is its folder's name: lowercase letters, digits and _, starting with a letter "
       "(e.g. \"matrix_calendar\")."}};
}

json files_schema() {
  return {{"type", "object"},
          {"additionalProperties", {{"type", "string"}}},
          {"description",
           "The face's files, by path inside its folder, as text: \"face.toml\", \"main.html\", any other "
           "templates (.html), and SVG images under assets/ (\"assets/rain.svg\")."}};
}

json previews_schema() {
  json names = json::array();
  for (auto name : check::SITUATIONS) names.push_back(name);
  names.push_back("all");
  return {{"type", "array"},
          {"items", {{"type", "string"}, {"enum", names}}},
          {"description",
           "Which situations to return previews of (each style): any of full, twelve_hour, busy, empty, "
           "not_set_up, or all; [] for none. Default: full and empty."}};
}

json situation_schema() {
  json names = json::array();
  for (auto name : check::SITUATIONS) names.push_back(name);
  return {{"type", "string"}, {"enum", names}, {"description", "Which situation's context. Default: full."}};
}

json replace_schema() {
  return {{"type", "boolean"}, {"description", "Replace the user's face with this id. Default false."}};
}

json schema(json properties, json required = nullptr) {
  json value = {{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.is_null()) value["required"] = std::move(required);
  return value;
}

json read_only() { return {{"readOnlyHint", true}, {"openWorldHint", false}}; }

json tool_entry(std::string_view name, std::string_view title, std::string_view description, json input,
                json annotations) {
  return {{"name", name},
          {"title", title},
          {"description", description},
          {"inputSchema", std::move(input)},
          {"annotations", std::move(annotations)}};
}

}  // namespace

json tools() {
  const json none = json::object();
  return json::array({
      tool_entry(
          "get_authoring_guide", "Authoring guide",
          "How to write a Lumetra face that looks good on a TV and passes check_face: the workflow, "
          "face.toml, "
          "what the template can read, what the renderer draws, the fonts, design advice, the kit of macros "
          "(clock, weather icons, weather attribution, status marks) and a complete example face. "
          "Read it "
          "before writing a face.",
          schema(none), read_only()),
      tool_entry(
          "get_context_schema", "Context schema",
          "The JSON Schema of the template context: every field a face's template can read (clock, date, "
          "sessions, data.calendar, data.reminders, data.weather, data.sun, options\u2026), with what each "
          "means. Nothing else exists.",
          schema(none), read_only()),
      tool_entry(
          "get_sample_context", "Sample context",
          "A template context with every field filled in: the schema by example. check_face draws faces from "
          "it in each situation; `situation` gives that situation's context (twelve_hour: every time as a "
          "12-hour US desktop writes it; busy: long names, and dates as a German desktop writes them).",
          schema({{"situation", situation_schema()}}), read_only()),
      tool_entry(
          "list_faces", "List faces",
          "The user's own faces (id, name, description, styles, options, data; and any that don't load, with "
          "why), and Lumetra's own face ids, which a new face can't take.",
          schema(none), read_only()),
      tool_entry(
          "get_face", "Get a face",
          "The files of one of the user's faces, to change it: edit them, check_face, then save_face with "
          "replace: true.",
          schema({{"id", id_schema()}}, json::array({"id"})), read_only()),
      tool_entry(
          "check_face", "Check a face",
          "Check a face before saving it, without saving anything: draws it from sample data in five "
          "situations (full: everything on; twelve_hour: a 12-hour US clock and dates; busy: more than fits, "
          "long names, German dates; "
          "empty: nothing on, at night; not_set_up: no data at all) and with each option value, and reports "
          "errors (it can't be saved) and warnings (it draws, but not well on a TV), each with a rule and "
          "what "
          "to do. Returns preview images: full and empty unless `previews` asks for others. Without files, "
          "checks the user's saved face `id`.",
          schema({{"id", id_schema()}, {"files", files_schema()}, {"previews", previews_schema()}},
                 json::array({"id"})),
          read_only()),
      tool_entry(
          "save_face", "Save a face",
          "Save a face to the user's faces folder, where Lumetra shows it with its own. Checks it first (as "
          "check_face) and refuses while there are errors. A face the user already has with this id is only "
          "replaced with replace: true (ask them first); its files that can't be sent as text (images, "
          "fonts) "
          "are kept.",
          schema({{"id", id_schema()}, {"files", files_schema()}, {"replace", replace_schema()}},
                 json::array({"id", "files"})),
          {{"readOnlyHint", false},
           {"destructiveHint", true},
           {"idempotentHint", true},
           {"openWorldHint", false}}),
  });
}

bool is_tool(std::string_view name) { return std::ranges::find(tool_names, name) != tool_names.end(); }

}  // namespace kirova::mcp
