// The move from the product's former name: its settings copied once into ours, and the contents of its
// data folder moved into ours at every launch, with a text for each item that had to stay behind.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "models/connections/connection_state.h"
#include "models/settings_file.h"

namespace kirova::models {

struct FormerName {
  // The former product's reverse-DNS id.
  static constexpr const char* bundle_id = "app.corvel.desktop.Dashboard";
  // The former display name: its folders under the XDG folders.
  static constexpr const char* name = "Corvel";
  // The name its face tools server had in the AI apps' settings.
  static constexpr const char* slug = connections::former_server_name;
  // In our settings: the former settings were copied.
  static constexpr const char* copied_flag = "copiedFromCorvel";

  using Settings = std::map<std::string, SettingValue>;

  // The former settings file under the XDG config folder, and the former data folder under the XDG data
  // folder (each given as its resolved home).
  static std::filesystem::path settings_file(const std::filesystem::path& config_home);
  static std::filesystem::path folder(const std::filesystem::path& data_home);

  // The settings kept in that file; none when there is no readable file.
  static std::optional<Settings> persistent_domain(const std::filesystem::path& settings_file);

  // Copies the former settings we lack into `into`, once: the flag is set only after a non-empty copy.
  static void copy_defaults(const std::function<std::optional<Settings>()>& former, SettingsFile& into);

  // Moves the contents of the old folder into the new one, folders directly inside merged; gives one
  // text per item left behind, in the order handled.
  static std::vector<std::string> move_folder(const std::filesystem::path& old_folder,
                                              const std::filesystem::path& new_folder);
  // Moves one item; with `merge`, a folder that exists on both sides takes the entries it lacks.
  static std::vector<std::string> move_item(const std::filesystem::path& source,
                                            const std::filesystem::path& destination, bool merge);
};

namespace internal {

using RenameStep = std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;

std::error_code plain_rename(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to`; across file systems it copies and then removes the original, and a copy that
// fails is taken back so the original stays whole.
std::error_code move_entry(const std::filesystem::path& from, const std::filesystem::path& to,
                           const RenameStep& rename = plain_rename);

}  // namespace internal

}  // namespace kirova::models
