// The settings file: one JSON object of typed values (bool, integer, double, text, data) written whole and
// atomically on every change, so each value keeps its kind across restarts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"

namespace kirova::models {

// Bytes kept as data, distinct from text (the settings keep JSON documents as data).
struct SettingData {
  std::string bytes;
  bool operator==(const SettingData&) const = default;
};

using SettingValue = std::variant<bool, std::int64_t, double, std::string, SettingData>;
using SettingValues = std::map<std::string, SettingValue>;

// The values of a settings file's text; entries of no kind the file writes are left out, and a text
// that is not a JSON object fails.
base::Result<SettingValues> read_settings(std::string_view text);
// The file's text for `values`, which reads back as the same values.
std::string settings_text(const SettingValues& values);

// Safe to use from more than one thread: the token is read and kept away from the main thread, as a
// keyring prompt can hold that work for as long as nobody answers.
class SettingsFile {
 public:
  // Reads the file when there is one; an unreadable or damaged file is logged and starts empty.
  explicit SettingsFile(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }
  std::optional<SettingValue> get(const std::string& key) const;
  SettingValues values() const;
  // Each write saves the whole file; a failure to save is logged, the value stays in force.
  void set(const std::string& key, SettingValue value);
  void remove(const std::string& key);

 private:
  // With `mutex_` held.
  void save() const;

  std::filesystem::path path_;
  mutable std::mutex mutex_;
  SettingValues values_;
};

}  // namespace kirova::models
