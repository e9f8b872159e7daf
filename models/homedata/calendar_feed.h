// The calendar feed: reads calendars and reminders through an event store, keeps the access and lists per
// kind and the lists the user hides, and pushes the calendar and reminders documents after every change.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "models/async.h"
#include "models/homedata/documents.h"
#include "models/store.h"

namespace kirova::models {

enum class EventKind { events, reminders };
inline constexpr EventKind event_kinds[] = {EventKind::events, EventKind::reminders};

std::string_view raw_text(EventKind kind);

struct FeedTiming {
  Duration settle = std::chrono::milliseconds(300);  // quiet time after a change before the refresh
  Duration backstop = std::chrono::seconds(900);     // longest time between two refreshes of the day loop
};

// One signal per change of the calendar database; destroying it stops the watching.
class StoreChanges : public QObject {
  Q_OBJECT
 signals:
  void changed();
};

// The calendar and reminders database; no operation fails, an empty answer is nothing to show.
class EventStore {
 public:
  virtual ~EventStore() = default;
  virtual Access access(EventKind kind) = 0;
  virtual QCoro::Task<Access> request_access(EventKind kind) = 0;
  // In any order; a store that reads files reads them off the main thread.
  virtual QCoro::Task<std::vector<DataList>> lists(EventKind kind) = 0;
  // The events of those calendars between the two instants; no ids means no calendars.
  virtual QCoro::Task<std::vector<CalendarEvent>> events(DateTime from, DateTime to,
                                                         std::vector<std::string> lists) = 0;
  // Every incomplete reminder of those lists.
  virtual QCoro::Task<std::vector<Reminder>> reminders(std::vector<std::string> lists) = 0;
  // A new watcher of its own for each call.
  virtual std::unique_ptr<StoreChanges> changes() = 0;
};

// On the main thread, for the life of the process.
class CalendarFeed : public QObject {
  Q_OBJECT
 public:
  using Push = std::function<QCoro::Task<>(std::string key, std::optional<std::string> json)>;
  using Now = std::function<DateTime()>;
  using CalendarSource = std::function<Calendar()>;
  using HiddenSets = std::map<EventKind, std::set<std::string>>;

  // Reads the access and the hidden lists of both kinds; no lists, no tasks.
  CalendarFeed(std::shared_ptr<EventStore> store, std::shared_ptr<Store> settings, DayWords words,
               FeedTiming timing, Now now, CalendarSource calendar, std::shared_ptr<Clock> clock, Push push);
  ~CalendarFeed() override;

  const std::map<EventKind, Access>& access() const { return access_; }
  const std::map<EventKind, std::vector<DataList>>& lists() const { return lists_; }
  const HiddenSets& hidden() const { return hidden_; }

  // `not_determined` when the kind has no entry.
  Access access(EventKind kind) const;
  bool is_shown(const std::string& list, EventKind kind) const;

  // Shows or hides one list, saves the choice and refreshes; nothing when it changes nothing.
  QCoro::Task<> set_shown(bool shown, std::string list, EventKind kind);
  QCoro::Task<> request_access(EventKind kind);
  // Runs passes until none is owed; returns at once when a pass is already running.
  QCoro::Task<> refresh();
  // (Re)starts the change watcher and the day loop.
  void start();

  // The ids of a kind's lists in display order without the hidden ones; none without access.
  std::vector<std::string> shown_list_ids(EventKind kind) const;
  // The time the day loop sleeps after a refresh at `now`: to one second past the next midnight, at
  // most the backstop.
  Duration day_wait(DateTime now, const Calendar& calendar) const;

 signals:
  void access_changed();
  void lists_changed();
  void hidden_changed();

 private:
  QCoro::Task<> refresh_once();
  void set_access(EventKind kind, Access access, bool notify_always = false);
  void set_lists(EventKind kind, std::vector<DataList> lists);
  void save_hidden(const std::set<std::string>& ids, EventKind kind);
  void changed_in_store();

  static QCoro::Task<> settle_task(QPointer<CalendarFeed> self, CancelToken token,
                                   std::shared_ptr<Clock> clock, Duration settle);
  static QCoro::Task<> day_loop(QPointer<CalendarFeed> self, CancelToken token, std::shared_ptr<Clock> clock);

  std::map<EventKind, Access> access_;
  std::map<EventKind, std::vector<DataList>> lists_;
  HiddenSets hidden_;
  std::unique_ptr<StoreChanges> watcher_;
  std::optional<CancelToken> day_task_;
  std::optional<CancelToken> settling_;
  bool refreshing_ = false;
  bool refresh_again_ = false;

  std::shared_ptr<EventStore> store_;
  std::shared_ptr<Store> settings_;
  DayWords words_;
  FeedTiming timing_;
  Now now_;
  CalendarSource calendar_;
  std::shared_ptr<Clock> clock_;
  Push push_;
};

// Lists by account, then by title, as people sort names (case aside, numbers by value).
void sort_lists(std::vector<DataList>& lists);

}  // namespace kirova::models
