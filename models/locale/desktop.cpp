// The locale from the environment and the 12/24-hour choice from GSettings. GSettings aborts on a
// schema it doesn't know, so the schema is looked up first and its absence means "no choice".
// GIO first: its headers name a field "signals", which Qt defines as a keyword.
#include <gio/gio.h>

#include "models/locale/desktop.h"

#include <cstdlib>

namespace kirova::models {
namespace {

constexpr const char* schema_id = "org.gnome.desktop.interface";
constexpr const char* clock_key = "clock-format";

}  // namespace

std::string locale_id_from_environment(const std::function<std::optional<std::string>(const char*)>& env) {
  return locale_id_from_environment("LC_TIME", env);
}

std::string locale_id_from_environment(const char* category,
                                       const std::function<std::optional<std::string>(const char*)>& env) {
  std::string value;
  for (const char* name : {"LC_ALL", category, "LANG"}) {
    if (auto set = env(name); set && !set->empty()) {
      value = *set;
      break;
    }
  }
  value = value.substr(0, value.find_first_of(".@"));
  if (value.empty() || value == "C" || value == "POSIX") return "en_US_POSIX";
  return value;
}

std::string locale_id_from_environment() {
  return locale_id_from_environment([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

DesktopClockSetting::DesktopClockSetting() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, schema_id, TRUE);
  if (schema == nullptr) return;
  if (g_settings_schema_has_key(schema, clock_key)) settings_ = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_schema_unref(schema);
}

DesktopClockSetting::~DesktopClockSetting() {
  if (settings_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(settings_, this);
  g_object_unref(settings_);
}

std::optional<HourCycle> DesktopClockSetting::hour_cycle() const {
  if (settings_ == nullptr) return std::nullopt;
  gchar* value = g_settings_get_string(settings_, clock_key);
  const std::string format = value != nullptr ? value : "";
  g_free(value);
  if (format == "12h") return HourCycle::one_to_twelve;
  if (format == "24h") return HourCycle::zero_to_twenty_three;
  return std::nullopt;
}

void DesktopClockSetting::post_changes_to(LocaleNotices& notices) {
  if (settings_ == nullptr || notices_ != nullptr) return;
  notices_ = &notices;
  g_signal_connect(settings_, "changed::clock-format", G_CALLBACK(&DesktopClockSetting::changed), this);
  // GSettings only reports changes of keys that have been read.
  hour_cycle();
}

void DesktopClockSetting::changed(GSettings*, const char*, void* self) {
  static_cast<DesktopClockSetting*>(self)->notices_->post();
}

Locale current_locale(const DesktopClockSetting& clock) {
  return Locale{locale_id_from_environment(), clock.hour_cycle()};
}

}  // namespace kirova::models
