// The settings file's JSON form: plain JSON for booleans, integers, finite doubles and texts;
// {"json": document} for data that is a JSON document as the settings write one (so a person can read
// it), {"data": base64} for other data, and {"double": "inf"} for numbers JSON cannot write.
#include "models/settings_file.h"

#include <QByteArray>
#include <chrono>
#include <cmath>
#include <limits>

#include "base/file.h"
#include "base/log.h"
#include "models/json_read.h"

namespace kirova::models {

using internal::Json;

namespace {

constexpr std::size_t kMaxFileBytes = 64 << 20;

std::optional<SettingValue> value_from_json(const Json& json) {
  if (json.is_boolean()) return json.get<bool>();
  if (json.is_number_integer()) {
    if (auto whole = internal::whole_number(json)) return *whole;
    return json.get<double>();
  }
  if (json.is_number_float()) return json.get<double>();
  if (json.is_string()) return json.get<std::string>();
  if (json.is_object() && json.size() == 1 && json.contains("json"))
    return SettingData{internal::dump(json.at("json"))};
  if (auto data = internal::text_member(json, "data")) {
    auto bytes = QByteArray::fromBase64(QByteArray::fromStdString(*data));
    return SettingData{bytes.toStdString()};
  }
  if (auto number = internal::text_member(json, "double")) {
    if (*number == "inf") return std::numeric_limits<double>::infinity();
    if (*number == "-inf") return -std::numeric_limits<double>::infinity();
    if (*number == "nan") return std::numeric_limits<double>::quiet_NaN();
  }
  return std::nullopt;
}

Json value_to_json(const SettingValue& value) {
  struct Writer {
    Json operator()(bool b) const { return b; }
    Json operator()(std::int64_t n) const { return n; }
    Json operator()(double d) const {
      if (std::isnan(d)) return {{"double", "nan"}};
      if (std::isinf(d)) return {{"double", d > 0 ? "inf" : "-inf"}};
      return d;
    }
    Json operator()(const std::string& text) const { return text; }
    Json operator()(const SettingData& data) const {
      // Only bytes that read back to themselves are written as the document: the value keeps every byte.
      auto document = internal::parse(data.bytes);
      if (!document.is_discarded() && internal::dump(document) == data.bytes) return {{"json", document}};
      return {{"data", QByteArray::fromStdString(data.bytes).toBase64().toStdString()}};
    }
  };
  return std::visit(Writer{}, value);
}

}  // namespace

base::Result<SettingValues> read_settings(std::string_view text) {
  auto json = internal::parse(text);
  if (!json.is_object()) return base::fail("not a JSON object");
  SettingValues values;
  for (const auto& [key, value] : json.items())
    if (auto typed = value_from_json(value)) values[key] = std::move(*typed);
  return values;
}

std::string settings_text(const SettingValues& values) {
  Json json = Json::object();
  for (const auto& [key, value] : values) json[key] = value_to_json(value);
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

SettingsFile::SettingsFile(std::filesystem::path path) : path_(std::move(path)) {
  // Temporaries changed before this store opened are no write of its own: a kill mid-save left them.
  base::remove_stale_temporaries(path_, std::chrono::system_clock::now());
  std::error_code missing;
  if (!std::filesystem::exists(path_, missing)) return;
  auto text = base::read_file(path_, kMaxFileBytes);
  if (!text) {
    base::log("settings", "starting with no settings: " + text.error().context(path_.string()).to_string());
    return;
  }
  auto values = read_settings(*text);
  if (!values) {
    base::log("settings", "starting with no settings: " + values.error().context(path_.string()).to_string());
    return;
  }
  values_ = std::move(*values);
}

SettingValues SettingsFile::values() const {
  std::lock_guard lock(mutex_);
  return values_;
}

std::optional<SettingValue> SettingsFile::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

void SettingsFile::set(const std::string& key, SettingValue value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
  save();
}

void SettingsFile::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (values_.erase(key) > 0) save();
}

void SettingsFile::save() const {
  std::error_code ignored;
  if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), ignored);
  auto written = base::write_file_atomic(path_, settings_text(values_));
  if (!written) base::log("settings", "could not save the settings: " + written.error().to_string());
}

}  // namespace kirova::models
