// The settings store over the settings file: per-key reading rules (defaults, clamping, coercions),
// JSON documents kept as data, the token in the vault with the move from the old plain key.
#include "models/store.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "models/json_read.h"

namespace kirova::models {

using internal::Json;

namespace {

constexpr const char* kTokenKey = "mcpToken";

// A JSON document kept as data; text or any other kind is not read.
std::optional<Json> read_document(const SettingsFile& file, const char* key) {
  auto value = file.get(key);
  if (!value) return std::nullopt;
  auto data = std::get_if<SettingData>(&*value);
  if (!data) return std::nullopt;
  auto json = internal::parse(data->bytes);
  if (json.is_discarded()) return std::nullopt;
  return json;
}

void write_document(SettingsFile& file, const char* key, const std::optional<Json>& json) {
  if (!json) {
    file.remove(key);
    return;
  }
  file.set(key, SettingData{internal::dump(*json)});
}

// A value, or no key at all for none.
template <class T>
void write_optional(SettingsFile& file, const char* key, const std::optional<T>& value) {
  if (value) {
    file.set(key, *value);
  } else {
    file.remove(key);
  }
}

std::optional<double> number(const SettingValue& value) {
  if (auto d = std::get_if<double>(&value)) return *d;
  if (auto n = std::get_if<std::int64_t>(&value)) return static_cast<double>(*n);
  return std::nullopt;
}

// A number's shortest text, as a number stored under a text key reads.
std::string number_text(const SettingValue& value) {
  if (auto n = std::get_if<std::int64_t>(&value)) return std::to_string(*n);
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(value)).ptr;
  return std::string(buffer, end);
}

// The platform's boolean reading of a text: leading spaces, a sign and zeros skipped, then Y, T or 1-9.
bool text_is_true(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i >= text.size()) return false;
  const char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::optional<std::set<std::string>> text_set(const Json& json) {
  if (!json.is_array()) return std::nullopt;
  std::set<std::string> set;
  for (const auto& item : json) {
    if (!item.is_string()) return std::nullopt;
    set.insert(item.get<std::string>());
  }
  return set;
}

// A yes/no setting, read as the settings file may hold it: a bool, a number or a text.
bool read_flag(const SettingsFile& file, const char* key) {
  auto value = file.get(key);
  if (!value) return false;
  if (auto b = std::get_if<bool>(&*value)) return *b;
  if (auto n = number(*value)) return *n != 0;
  if (auto text = std::get_if<std::string>(&*value)) return text_is_true(*text);
  return false;
}

}  // namespace

DefaultsStore::DefaultsStore(std::shared_ptr<SettingsFile> defaults, std::shared_ptr<TokenVault> vault)
    : defaults_(std::move(defaults)), vault_(std::move(vault)) {}

OptionalTV DefaultsStore::last_tv() const {
  auto json = read_document(*defaults_, "lastTV");
  return json ? tv_from_json(*json) : std::nullopt;
}

void DefaultsStore::set_last_tv(OptionalTV value) {
  write_document(*defaults_, "lastTV", value ? std::optional<Json>(to_json(*value)) : std::nullopt);
}

double DefaultsStore::session_hours() const {
  auto value = defaults_->get("sessionHours");
  auto hours = value ? number(*value) : std::nullopt;
  if (!hours || !std::isfinite(*hours)) return Defaults::session_hours;
  return std::clamp(*hours, Defaults::session_hours_min, Defaults::session_hours_max);
}

void DefaultsStore::set_session_hours(double value) { defaults_->set("sessionHours", value); }

OptionalText DefaultsStore::face_id() const {
  auto value = defaults_->get("faceID");
  if (!value) return std::nullopt;
  if (auto text = std::get_if<std::string>(&*value)) return *text;
  if (number(*value)) return number_text(*value);
  return std::nullopt;
}

void DefaultsStore::set_face_id(OptionalText value) { write_optional(*defaults_, "faceID", value); }

FaceSettingsMap DefaultsStore::face_settings() const {
  auto json = read_document(*defaults_, "faceSettings");
  if (!json || !json->is_object()) return {};
  FaceSettingsMap map;
  for (const auto& [face, settings] : json->items()) {
    auto read = face_settings_from_json(settings);
    if (!read) return {};
    map[face] = std::move(*read);
  }
  return map;
}

void DefaultsStore::set_face_settings(FaceSettingsMap value) {
  Json json = Json::object();
  for (const auto& [face, settings] : value) json[face] = to_json(settings);
  write_document(*defaults_, "faceSettings", json);
}

HiddenLists DefaultsStore::hidden_lists() const {
  auto json = read_document(*defaults_, "hiddenLists");
  if (!json || !json->is_object()) return {};
  HiddenLists lists;
  for (const auto& [kind, ids] : json->items()) {
    auto set = text_set(ids);
    if (!set) return {};
    lists[kind] = std::move(*set);
  }
  return lists;
}

void DefaultsStore::set_hidden_lists(HiddenLists value) {
  Json json = Json::object();
  for (const auto& [kind, ids] : value) json[kind] = ids;
  write_document(*defaults_, "hiddenLists", json);
}

OptionalPlace DefaultsStore::weather_place() const {
  auto json = read_document(*defaults_, "weatherPlace");
  return json ? place_from_json(*json) : std::nullopt;
}

void DefaultsStore::set_weather_place(OptionalPlace value) {
  // A place that cannot be encoded removes the key, so the next read gives the default.
  write_document(*defaults_, "weatherPlace", value ? to_json(*value) : std::nullopt);
}

RemoteHosts DefaultsStore::remote_hosts() const {
  auto json = read_document(*defaults_, "remoteHosts");
  if (!json || !json->is_array()) return {};
  RemoteHosts hosts;
  for (const auto& item : *json) {
    auto host = remote_host_from_json(item);
    if (!host) return {};
    hosts.push_back(std::move(*host));
  }
  return hosts;
}

void DefaultsStore::set_remote_hosts(RemoteHosts value) {
  Json json = Json::array();
  for (const auto& host : value) json.push_back(to_json(host));
  write_document(*defaults_, "remoteHosts", json);
}

TextSet DefaultsStore::hidden_agents() const {
  auto json = read_document(*defaults_, "hiddenAgents");
  auto set = json ? text_set(*json) : std::nullopt;
  return set ? *set : TextSet{};
}

void DefaultsStore::set_hidden_agents(TextSet value) {
  write_document(*defaults_, "hiddenAgents", Json(value));
}

bool DefaultsStore::onboarded() const { return read_flag(*defaults_, "onboarded"); }

void DefaultsStore::set_onboarded(bool value) { defaults_->set("onboarded", value); }

// Whether a cast ran when the app last ended (a quit or a logout keeps it; a person's Stop clears it).
bool DefaultsStore::resume_cast() const { return read_flag(*defaults_, "resumeCast"); }

void DefaultsStore::set_resume_cast(bool value) { defaults_->set("resumeCast", value); }

OptionValues DefaultsStore::care_options() const {
  auto json = read_document(*defaults_, "careOptions");
  if (!json || !json->is_object()) return {};
  OptionValues values;
  for (const auto& [id, value] : json->items()) {
    if (!value.is_string()) return {};
    values[id] = value.get<std::string>();
  }
  return values;
}

void DefaultsStore::set_care_options(OptionValues value) {
  write_document(*defaults_, "careOptions", Json(value));
}

namespace {

OptionalPort read_port(const SettingsFile& defaults, const char* key) {
  auto value = defaults.get(key);
  if (!value) return std::nullopt;
  if (auto n = std::get_if<std::int64_t>(&*value)) return *n;
  if (auto d = std::get_if<double>(&*value)) return internal::whole_number(Json(*d));
  return std::nullopt;
}

}  // namespace

OptionalPort DefaultsStore::mcp_port() const { return read_port(*defaults_, "mcpPort"); }

void DefaultsStore::set_mcp_port(OptionalPort value) { write_optional(*defaults_, "mcpPort", value); }

OptionalText DefaultsStore::weather_pending() const {
  auto value = defaults_->get("weatherPendingCity");
  if (!value) return std::nullopt;
  if (auto text = std::get_if<std::string>(&*value)) return *text;
  return std::nullopt;
}

void DefaultsStore::set_weather_pending(OptionalText value) {
  write_optional(*defaults_, "weatherPendingCity", value);
}

OptionalPort DefaultsStore::stream_port() const { return read_port(*defaults_, "streamPort"); }

void DefaultsStore::set_stream_port(OptionalPort value) { write_optional(*defaults_, "streamPort", value); }

OptionalText DefaultsStore::mcp_token() const {
  if (auto token = vault_->read()) return token;
  // A token kept in the settings before moves into the vault on its first read.
  auto old = defaults_->get(kTokenKey);
  auto text = old ? std::get_if<std::string>(&*old) : nullptr;
  if (!text) return std::nullopt;
  std::string token = *text;
  // The old key goes only once the vault holds the token, so a refusal can't lose it.
  if (vault_->write(token)) defaults_->remove(kTokenKey);
  return token;
}

void DefaultsStore::set_mcp_token(OptionalText value) {
  if (vault_->write(value)) defaults_->remove(kTokenKey);
}

MemoryStore::MemoryStore(OptionalTV last_tv, double session_hours, OptionalText face_id,
                         FaceSettingsMap face_settings)
    : last_tv_(std::move(last_tv)),
      session_hours_(session_hours),
      face_id_(std::move(face_id)),
      face_settings_(std::move(face_settings)) {}

}  // namespace kirova::models
