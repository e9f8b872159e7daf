// Counting a View's sessions and turning it into the template value, one field at a time.
#include "engine/view.h"

#include "sessions/template_value.h"

namespace kirova::engine {

void View::count_sessions() {
  needs_you = 0;
  working = 0;
  for (const sessions::SessionView& session : sessions) {
    if (session.status == sessions::Status::needs_you) ++needs_you;
    if (session.status == sessions::Status::working) ++working;
  }
}

jinja::Value View::serialize() const {
  jinja::ValueMap fields;
  fields.reserve(15);
  template_value::field_string(fields, "face", face);
  template_value::field_string(fields, "style", style);
  template_value::field_map(fields, "options", options);
  template_value::field_map(fields, "data", data);
  template_value::field_images(fields, "images", images);
  template_value::field_string(fields, "clock", clock);
  template_value::field_string(fields, "clock_period", clock_period);
  template_value::field_string(fields, "time", time);
  template_value::field_string(fields, "date", date);
  template_value::field_u32(fields, "width", width);
  template_value::field_u32(fields, "height", height);
  template_value::field_sessions(fields, "sessions", sessions);
  template_value::field_u64(fields, "needs_you", needs_you);
  template_value::field_u64(fields, "working", working);
  template_value::field_strings(fields, "agents_off", agents_off);
  return jinja::Value::map(std::move(fields));
}

}  // namespace kirova::engine
