// Field writers that turn records into template values, and SessionView's own conversion.
#include "sessions/template_value.h"

#include "jinja/json.h"

namespace kirova::template_value {

jinja::Value from_json(const nlohmann::json& json) { return jinja::from_json(json); }

void field_string(jinja::ValueMap& fields, std::string_view name, const std::string& text) {
  fields.push(name, jinja::Value::from_string(text));
}

void field_str(jinja::ValueMap& fields, std::string_view name, std::string_view text) {
  fields.push(name, jinja::Value::from_string(text));
}

void field_strings(jinja::ValueMap& fields, std::string_view name, const std::vector<std::string>& texts) {
  std::vector<jinja::Value> items;
  items.reserve(texts.size());
  for (const std::string& text : texts) items.push_back(jinja::Value::from_string(text));
  fields.push(name, jinja::Value::list(std::move(items)));
}

void field_u32(jinja::ValueMap& fields, std::string_view name, std::uint32_t number) {
  fields.push(name, jinja::Value::from_u64(number));
}

void field_u64(jinja::ValueMap& fields, std::string_view name, std::uint64_t number) {
  fields.push(name, jinja::Value::from_u64(number));
}

void field_f64(jinja::ValueMap& fields, std::string_view name, double number) {
  fields.push(name, jinja::Value::from_f64(number));
}

void field_status(jinja::ValueMap& fields, std::string_view name, sessions::Status status) {
  fields.push(name, jinja::Value::from_string(sessions::status_text(status)));
}

void field_images(jinja::ValueMap& fields, std::string_view name,
                  const std::map<std::string, std::string>& images) {
  jinja::ValueMap converted;
  converted.reserve(images.size());
  for (const auto& [key, path] : images) converted.push(key, jinja::Value::from_string(path));
  fields.push(name, jinja::Value::map(std::move(converted)));
}

void field_map(jinja::ValueMap& fields, std::string_view name,
               const std::map<std::string, nlohmann::json>& map) {
  jinja::ValueMap converted;
  converted.reserve(map.size());
  for (const auto& [key, value] : map) converted.push(key, jinja::from_json(value));
  fields.push(name, jinja::Value::map(std::move(converted)));
}

void field_sessions(jinja::ValueMap& fields, std::string_view name,
                    const std::vector<sessions::SessionView>& list) {
  std::vector<jinja::Value> items;
  items.reserve(list.size());
  for (const sessions::SessionView& view : list) items.push_back(view.serialize());
  fields.push(name, jinja::Value::list(std::move(items)));
}

}  // namespace kirova::template_value

namespace kirova::sessions {

jinja::Value SessionView::serialize() const {
  using namespace template_value;
  jinja::ValueMap fields;
  fields.reserve(12);
  field_str(fields, "agent", agent);
  field_str(fields, "agent_id", agent_id);
  field_str(fields, "host", host);
  field_str(fields, "project", project);
  field_string(fields, "title", title);
  field_string(fields, "branch", branch);
  field_status(fields, "status", status);
  field_string(fields, "label", label);
  field_u64(fields, "since_mins", since_mins);
  field_f64(fields, "cost_usd", cost_usd);
  field_u64(fields, "out_tokens", out_tokens);
  field_strings(fields, "log", log);
  return jinja::Value::map(std::move(fields));
}

}  // namespace kirova::sessions
