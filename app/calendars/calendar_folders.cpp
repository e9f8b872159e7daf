// The chosen folder under its own key of the settings file, as an absolute path's text.
#include "calendars/calendar_folders.h"

namespace kirova::app::calendars {

namespace {

constexpr const char* kKey = "calendarFolder";

}  // namespace

CalendarFolders::CalendarFolders(std::shared_ptr<models::SettingsFile> file) : file_(std::move(file)) {}

Folders CalendarFolders::folders() const {
  if (auto folder = chosen()) return {*folder};
  return {default_calendar_folder()};
}

std::optional<std::filesystem::path> CalendarFolders::chosen() const {
  if (auto value = file_->get(kKey)) {
    const auto* text = std::get_if<std::string>(&*value);
    if (text && std::filesystem::path(*text).is_absolute()) return std::filesystem::path(*text);
  }
  return std::nullopt;
}

void CalendarFolders::choose(const std::filesystem::path& folder) {
  file_->set(kKey, std::filesystem::absolute(folder).lexically_normal().string());
}

}  // namespace kirova::app::calendars
