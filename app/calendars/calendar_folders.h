// The folder the calendars and reminders are read from: the one the user chose in the settings window,
// kept in the settings file, else the default folder of calendar sync tools.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "calendars/vdir_store.h"
#include "models/settings_file.h"

namespace kirova::app::calendars {

class CalendarFolders {
 public:
  // `file` is the one settings file of the application, shared with its store.
  explicit CalendarFolders(std::shared_ptr<models::SettingsFile> file);

  // The chosen folder, else the default one.
  Folders folders() const;
  // The folder the user chose; none while the default one is read.
  std::optional<std::filesystem::path> chosen() const;
  // Replaces the chosen folder.
  void choose(const std::filesystem::path& folder);

 private:
  std::shared_ptr<models::SettingsFile> file_;
};

}  // namespace kirova::app::calendars
