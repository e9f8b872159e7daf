// The event store over iCalendar vdir folders, as vdirsyncer and khal keep them: one folder per calendar
// or task list with its .ics files and its displayname and color files, changes watched on disk.
#pragma once

#include <QFileSystemWatcher>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <vector>

#include "models/homedata/calendar_feed.h"

namespace kirova::app::calendars {

using Folders = std::vector<std::filesystem::path>;

// $XDG_DATA_HOME/calendars, or ~/.local/share/calendars.
std::filesystem::path default_calendar_folder();

// One collection: a folder of .ics files, either a configured folder itself (when it holds .ics files),
// directly in a configured folder or one level below an account folder there.
struct Collection {
  std::filesystem::path folder;
  std::string account;  // the account folder's name; empty for a collection at the top
};

std::vector<Collection> find_collections(const Folders& folders);

// "#rrggbb" from a color file's "#RRGGBB" or "#RRGGBBAA"; empty for anything else.
std::string color_text(std::string_view written);

// What the reader thread knows of each file's components, so that a file is scanned again only once it
// changed; only that thread touches it.
struct KindsCache;

class VdirStore final : public models::EventStore {
 public:
  using Now = std::function<models::DateTime()>;

  // `folders` is asked each time, so a change of the setting is seen at the next call; the watchers it
  // hands out look at the folders again every `recheck` of `clock` (none: the system clock).
  explicit VdirStore(std::function<Folders()> folders,
                     std::function<models::Calendar()> calendar = models::Calendar::current,
                     Now now = nullptr, std::shared_ptr<models::Clock> clock = nullptr,
                     models::Duration recheck = std::chrono::seconds(5));

  // granted when a folder is readable; denied when folders exist but none can be read; not_determined
  // when none is configured or none exists yet.
  models::Access access(models::EventKind kind) override;
  // Reads the folders again; asking the user for a folder is the settings window's.
  QCoro::Task<models::Access> request_access(models::EventKind kind) override;
  // Every file is read on the store's reader thread: the collections, their names and colours, and what
  // their files hold.
  QCoro::Task<std::vector<models::DataList>> lists(models::EventKind kind) override;
  QCoro::Task<std::vector<models::CalendarEvent>> events(models::DateTime from, models::DateTime to,
                                                         std::vector<std::string> lists) override;
  QCoro::Task<std::vector<models::Reminder>> reminders(std::vector<std::string> lists) override;
  std::unique_ptr<models::StoreChanges> changes() override;

 private:
  std::function<Folders()> folders_;
  std::function<models::Calendar()> calendar_;
  Now now_;
  std::shared_ptr<models::Clock> clock_;
  models::Duration recheck_;
  std::shared_ptr<KindsCache> kinds_;
  std::shared_ptr<models::BlockingPool> pool_;  // one reader thread, shared with the watchers
};

// Signals each change under the folders: files written by rename or removed, collections added, and a
// folder that became readable or was chosen since (looked for every `recheck`, as a folder that doesn't
// exist yet can't be watched). Only folders are watched, so a calendar of many files costs one watch;
// the folders are listed on `reader` (none: a reader thread of its own), the main thread only compares.
class VdirChanges final : public models::StoreChanges {
  Q_OBJECT
 public:
  VdirChanges(std::function<Folders()> folders, std::shared_ptr<models::Clock> clock,
              models::Duration recheck, std::shared_ptr<models::BlockingPool> reader = nullptr);
  ~VdirChanges() override;

  // The paths watched now, for tests.
  QStringList watched() const { return watcher_.files() + watcher_.directories(); }

 private:
  static QCoro::Task<> recheck_loop(QPointer<VdirChanges> self, models::CancelToken token,
                                    std::shared_ptr<models::Clock> clock, models::Duration every);
  static QCoro::Task<> look(QPointer<VdirChanges> self);
  // True when the readable configured folders differ from the last look.
  bool recheck_readable();
  // Lists the readable folders' subfolders again on the reader thread; one look at a time, a request
  // meanwhile makes one more.
  void look_again();
  // Watches the folders named, and no others.
  void watch(const std::vector<std::string>& folders);
  void on_change();

  std::function<Folders()> folders_;
  std::shared_ptr<models::BlockingPool> reader_;
  Folders readable_;
  QFileSystemWatcher watcher_;
  models::CancelToken loop_;
  bool looking_ = false;
  bool again_ = false;
};

}  // namespace kirova::app::calendars
