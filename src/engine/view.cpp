// Counting a View's sessions and turning it into the template value, one field at a time.
#include "engine/view.h"

#include "jinja/json.h"

namespace kirova::engine {
namespace {

// Field writers: each appends (name, converted value) to the record being converted.
void field_string(jinja::ValueMap& fields, std::string_view name, const std::string& text) {
  fields.push(name, jinja::Value::from_string(text));
}

void field_u32(jinja::ValueMap& fields, std::string_view name, std::uint32_t number) {
  fields.push(name, jinja::Value::from_u64(number));
}

void field_u64(jinja::ValueMap& fields, std::string_view name, std::uint64_t number) {
  fields.push(name, jinja::Value::from_u64(number));
}

// Data comes from the application and may nest without bound; nesting deeper than this becomes none,
// so converting it (recursively) cannot exhaust the render thread's stack.
constexpr std::size_t MAX_JSON_DEPTH = 128;

// nlohmann::json objects keep their members in byte order of the keys, so maps come out ascending.
jinja::Value from_json(const nlohmann::json& json, std::size_t depth) {
  switch (json.type()) {
    case nlohmann::json::value_t::array: {
      if (depth >= MAX_JSON_DEPTH) return jinja::Value::none();
      std::vector<jinja::Value> items;
      items.reserve(json.size());
      for (const nlohmann::json& item : json) items.push_back(from_json(item, depth + 1));
      return jinja::Value::list(std::move(items));
    }
    case nlohmann::json::value_t::object: {
      if (depth >= MAX_JSON_DEPTH) return jinja::Value::none();
      jinja::ValueMap members;
      members.reserve(json.size());
      for (const auto& [key, value] : json.items()) members.push(key, from_json(value, depth + 1));
      return jinja::Value::map(std::move(members));
    }
    default:
      return jinja::from_json(json);  // scalars
  }
}

// std::map keeps its keys in byte order too.
void field_map(jinja::ValueMap& fields, std::string_view name,
               const std::map<std::string, nlohmann::json>& map) {
  jinja::ValueMap converted;
  converted.reserve(map.size());
  for (const auto& [key, value] : map) converted.push(key, from_json(value, 1));
  fields.push(name, jinja::Value::map(std::move(converted)));
}

void field_images(jinja::ValueMap& fields, std::string_view name,
                  const std::map<std::string, std::string>& images) {
  jinja::ValueMap converted;
  converted.reserve(images.size());
  for (const auto& [key, path] : images) converted.push(key, jinja::Value::from_string(path));
  fields.push(name, jinja::Value::map(std::move(converted)));
}

void field_sessions(jinja::ValueMap& fields, std::string_view name,
                    const std::vector<jinja::Value>& sessions) {
  fields.push(name, jinja::Value::list(sessions));
}

bool has_status(const jinja::Value& session, std::string_view status) {
  const jinja::Value value = session.get_attr("status");
  const std::string* text = value.as_string();
  return text && *text == status;
}

}  // namespace

void View::count_sessions() {
  needs_you = 0;
  working = 0;
  for (const jinja::Value& session : sessions) {
    if (has_status(session, "needs-you")) ++needs_you;
    if (has_status(session, "working")) ++working;
  }
}

jinja::Value View::serialize() const {
  jinja::ValueMap fields;
  fields.reserve(14);
  field_string(fields, "face", face);
  field_string(fields, "style", style);
  field_map(fields, "options", options);
  field_map(fields, "data", data);
  field_images(fields, "images", images);
  field_string(fields, "clock", clock);
  field_string(fields, "clock_period", clock_period);
  field_string(fields, "time", time);
  field_string(fields, "date", date);
  field_u32(fields, "width", width);
  field_u32(fields, "height", height);
  field_sessions(fields, "sessions", sessions);
  field_u64(fields, "needs_you", needs_you);
  field_u64(fields, "working", working);
  return jinja::Value::map(std::move(fields));
}

}  // namespace kirova::engine
