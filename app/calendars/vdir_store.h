// The event store over iCalendar vdir folders, as vdirsyncer and khal keep them: one folder per calendar
// or task list with its .ics files and its displayname and color files, changes watched on disk.
#pragma once

#include <QFileSystemWatcher>
#include <filesystem>
#include <functional>
#include <vector>

#include "models/homedata/calendar_feed.h"

namespace kirova::app::calendars {

using Folders = std::vector<std::filesystem::path>;

// $XDG_DATA_HOME/calendars, or ~/.local/share/calendars.
std::filesystem::path default_calendar_folder();

// One collection: a folder of .ics files, either directly in a configured folder or one level below an
// account folder there.
struct Collection {
  std::filesystem::path folder;
  std::string account;  // the account folder's name; empty for a collection at the top
};

std::vector<Collection> find_collections(const Folders& folders);

// "#rrggbb" from a color file's "#RRGGBB" or "#RRGGBBAA"; empty for anything else.
std::string color_text(std::string_view written);

class VdirStore final : public models::EventStore {
 public:
  // `folders` is asked each time, so a change of the setting is seen at the next call.
  explicit VdirStore(std::function<Folders()> folders,
                     std::function<models::Calendar()> calendar = models::Calendar::current);

  // granted when a folder is readable; denied when folders exist but none can be read; not_determined
  // when none is configured or none exists yet.
  models::Access access(models::EventKind kind) override;
  // Reads the folders again; asking the user for a folder is the settings window's.
  QCoro::Task<models::Access> request_access(models::EventKind kind) override;
  std::vector<models::DataList> lists(models::EventKind kind) override;
  QCoro::Task<std::vector<models::CalendarEvent>> events(models::DateTime from, models::DateTime to,
                                                         std::vector<std::string> lists) override;
  QCoro::Task<std::vector<models::Reminder>> reminders(std::vector<std::string> lists) override;
  std::unique_ptr<models::StoreChanges> changes() override;

 private:
  // The collections among `ids`.
  std::vector<Collection> chosen(const std::vector<std::string>& ids);

  std::function<Folders()> folders_;
  std::function<models::Calendar()> calendar_;
  std::unique_ptr<models::BlockingPool> pool_;  // one reader thread
};

// Signals each change under the folders: files written, replaced or removed, collections added.
class VdirChanges final : public models::StoreChanges {
  Q_OBJECT
 public:
  explicit VdirChanges(Folders folders);

 private:
  void watch();
  void on_change();

  Folders folders_;
  QFileSystemWatcher watcher_;
};

}  // namespace kirova::app::calendars
