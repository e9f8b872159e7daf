// The locale from the environment and the 12/24-hour choice from Plasma's file or GSettings. GSettings
// aborts on a schema it doesn't know, so the schema is looked up first and its absence means "no choice".
// GIO first: its headers name a field "signals", which Qt defines as a keyword.
#include <gio/gio.h>

#include "models/locale/desktop.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <string_view>

namespace kirova::models {
namespace {

constexpr const char* schema_id = "org.gnome.desktop.interface";
constexpr const char* clock_key = "clock-format";

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Whether XDG_CURRENT_DESKTOP ("ubuntu:GNOME") names `desktop`.
bool session_is(std::string_view desktop) {
  const std::string names = environment("XDG_CURRENT_DESKTOP").value_or("");
  std::string_view rest = names;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    if (rest.substr(0, colon) == desktop) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The [Formats] entries of Plasma's plasma-localerc (LANG, LC_TIME, …), their "[$e]"-style marks left off.
std::map<std::string, std::string> plasma_formats() {
  std::map<std::string, std::string> formats;
  std::ifstream in(std::string(g_get_user_config_dir()) + "/plasma-localerc");
  bool inside = false;
  for (std::string text; std::getline(in, text);) {
    const std::string_view line = trimmed(text);
    if (line.starts_with('[')) {
      inside = line == "[Formats]";
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!inside || equals == std::string_view::npos) continue;
    std::string_view key = trimmed(line.substr(0, equals));
    key = key.substr(0, key.find('['));
    formats.emplace(std::string(key), std::string(trimmed(line.substr(equals + 1))));
  }
  return formats;
}

// The hour cycle of the time format Plasma names, when that isn't the environment's own.
std::optional<HourCycle> plasma_hour_cycle() {
  const auto formats = plasma_formats();
  if (!formats.contains("LC_TIME") && !formats.contains("LANG")) return std::nullopt;
  const std::string named = locale_id_from_environment([&](const char* name) -> std::optional<std::string> {
    const auto found = formats.find(name);
    if (found == formats.end()) return std::nullopt;
    return found->second;
  });
  if (named == locale_id_from_environment()) return std::nullopt;
  return Locale{named, std::nullopt}.hour_cycle();
}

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

std::string locale_id_from_environment() { return locale_id_from_environment(environment); }

DesktopClockSetting::DesktopClockSetting() : gnome_session_(session_is("GNOME")) {
  if (session_is("KDE")) plasma_ = plasma_hour_cycle();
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
  if (plasma_) return plasma_;
  if (settings_ == nullptr) return std::nullopt;
  if (!gnome_session_) {
    GVariant* chosen = g_settings_get_user_value(settings_, clock_key);
    if (chosen == nullptr) return std::nullopt;
    g_variant_unref(chosen);
  }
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
  g_free(g_settings_get_string(settings_, clock_key));
}

void DesktopClockSetting::changed(GSettings*, const char*, void* self) {
  static_cast<DesktopClockSetting*>(self)->notices_->post();
}

Locale current_locale(const DesktopClockSetting& clock) {
  return Locale{locale_id_from_environment(), clock.hour_cycle()};
}

}  // namespace kirova::models
