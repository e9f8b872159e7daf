// The chosen calendar folder: the default until one is chosen, kept across a restart through the
// settings file, and a damaged value falling back to the default.
#include <gtest/gtest.h>
#include <unistd.h>

#include "calendars/calendar_folders.h"

namespace kirova::app::calendars {
namespace {

namespace fs = std::filesystem;

TEST(CalendarFolders, TheChosenFolderElseTheDefaultAndKeptAcrossARestart) {
  const fs::path dir = fs::temp_directory_path() / ("kirova-folders-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "settings.json";
  {
    CalendarFolders folders(std::make_shared<models::SettingsFile>(file));
    EXPECT_EQ(folders.folders(), Folders{default_calendar_folder()});
    EXPECT_EQ(folders.chosen(), std::nullopt);
    folders.choose(dir / "cal" / ".." / "calendars");
    EXPECT_EQ(folders.folders(), Folders{dir / "calendars"});
    EXPECT_EQ(folders.chosen(), dir / "calendars");
  }
  CalendarFolders again(std::make_shared<models::SettingsFile>(file));
  EXPECT_EQ(again.folders(), Folders{dir / "calendars"});

  auto damaged = std::make_shared<models::SettingsFile>(file);
  damaged->set("calendarFolder", std::int64_t{3});
  EXPECT_EQ(CalendarFolders(damaged).folders(), Folders{default_calendar_folder()});
  damaged->set("calendarFolder", std::string("relative/path"));
  EXPECT_EQ(CalendarFolders(damaged).folders(), Folders{default_calendar_folder()});
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kirova::app::calendars
