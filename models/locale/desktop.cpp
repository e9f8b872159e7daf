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
constexpr const char* region_schema_id = "org.gnome.system.locale";
constexpr const char* region_key = "region";
// What a locale of "C" or "POSIX" (or none) becomes: the locale a desktop setting names none with.
constexpr const char* no_locale = "en_US_POSIX";

std::string plasma_file() { return std::string(g_get_user_config_dir()) + "/plasma-localerc"; }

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
  std::ifstream in(plasma_file());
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

// The locale of the time format Plasma names, when it names one.
std::optional<std::string> plasma_locale(const std::map<std::string, std::string>& formats) {
  if (!formats.contains("LC_TIME") && !formats.contains("LANG")) return std::nullopt;
  const std::string named = locale_id_from_environment([&](const char* name) -> std::optional<std::string> {
    const auto found = formats.find(name);
    if (found == formats.end()) return std::nullopt;
    return found->second;
  });
  if (named == no_locale) return std::nullopt;
  return named;
}

// A schema's settings, or none where the schema isn't installed (GSettings aborts on an unknown one).
GSettings* settings_for(const char* id, const char* key) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
  if (schema == nullptr) return nullptr;
  GSettings* settings =
      g_settings_schema_has_key(schema, key) ? g_settings_new_full(schema, nullptr, nullptr) : nullptr;
  g_settings_schema_unref(schema);
  return settings;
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
  if (value.empty() || value == "C" || value == "POSIX") return no_locale;
  return value;
}

std::string locale_id_from_environment() { return locale_id_from_environment(environment); }

DesktopClockSetting::DesktopClockSetting()
    : gnome_session_(session_is("GNOME")), plasma_session_(session_is("KDE")) {
  read_plasma();
  settings_ = settings_for(schema_id, clock_key);
  region_ = settings_for(region_schema_id, region_key);
}

DesktopClockSetting::~DesktopClockSetting() {
  for (void* object :
       {static_cast<void*>(settings_), static_cast<void*>(region_), static_cast<void*>(plasma_monitor_)}) {
    if (object == nullptr) continue;
    g_signal_handlers_disconnect_by_data(object, this);
    g_object_unref(object);
  }
}

void DesktopClockSetting::read_plasma() {
  if (!plasma_session_) return;
  plasma_locale_ = plasma_locale(plasma_formats());
  plasma_.reset();
  if (plasma_locale_ && *plasma_locale_ != locale_id_from_environment())
    plasma_ = Locale{*plasma_locale_, std::nullopt}.hour_cycle();
}

std::optional<std::string> DesktopClockSetting::locale_id() const {
  if (plasma_locale_) return plasma_locale_;
  if (region_ == nullptr) return std::nullopt;
  gchar* value = g_settings_get_string(region_, region_key);
  const std::string region = value != nullptr ? value : "";
  g_free(value);
  const std::string id = locale_id_from_environment([&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) != "LANG") return std::nullopt;
    return region;
  });
  if (id == no_locale) return std::nullopt;
  return id;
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
  if (notices_ != nullptr) return;
  notices_ = &notices;
  if (settings_ != nullptr) {
    g_signal_connect(settings_, "changed::clock-format", G_CALLBACK(&DesktopClockSetting::changed), this);
    // GSettings only reports changes of keys that have been read.
    g_free(g_settings_get_string(settings_, clock_key));
  }
  if (region_ != nullptr) {
    g_signal_connect(region_, "changed::region", G_CALLBACK(&DesktopClockSetting::changed), this);
    g_free(g_settings_get_string(region_, region_key));
  }
  if (plasma_session_) {
    // Plasma's settings write the file anew (a rename), which a monitor of the file still sees.
    GFile* file = g_file_new_for_path(plasma_file().c_str());
    plasma_monitor_ = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(file);
    if (plasma_monitor_ != nullptr)
      g_signal_connect(plasma_monitor_, "changed", G_CALLBACK(&DesktopClockSetting::plasma_changed), this);
  }
}

void DesktopClockSetting::changed(GSettings*, const char*, void* self) {
  static_cast<DesktopClockSetting*>(self)->notices_->post();
}

void DesktopClockSetting::plasma_changed(GFileMonitor*, GFile*, GFile*, int event, void* self) {
  if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED || event == G_FILE_MONITOR_EVENT_CHANGED) return;
  auto* setting = static_cast<DesktopClockSetting*>(self);
  setting->read_plasma();
  setting->notices_->post();
}

Locale current_locale(const DesktopClockSetting& clock) {
  std::string id = locale_id_from_environment();
  if (id == no_locale) id = clock.locale_id().value_or(id);
  return Locale{std::move(id), clock.hour_cycle()};
}

}  // namespace kirova::models
