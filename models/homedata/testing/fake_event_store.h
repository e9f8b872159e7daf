// An event store for the calendar feed's tests: answers from fields the test sets, counts its queries,
// can hold its event queries until the test lets them go, and signals changes on demand.
#pragma once

#include <QPointer>
#include <algorithm>
#include <deque>
#include <map>
#include <vector>

#include "models/homedata/calendar_feed.h"
#include "models/testing/fakes.h"

namespace kirova::models::testing {

class FakeEventStore final : public EventStore {
 public:
  std::map<EventKind, Access> granted_access = {{EventKind::events, Access::granted},
                                                {EventKind::reminders, Access::granted}};
  std::map<EventKind, Access> answer_to_request;  // what a request turns the access into
  std::map<EventKind, std::vector<DataList>> all_lists;
  std::vector<CalendarEvent> all_events;
  std::vector<Reminder> all_reminders;

  // Each query's list ids, in call order.
  std::vector<std::vector<std::string>> event_queries;
  std::vector<std::vector<std::string>> reminder_queries;
  std::vector<EventKind> requests;
  // When set, event queries wait in `held` until the test calls release().
  bool hold_events = false;
  std::deque<Reply<bool>> held;

  Access access(EventKind kind) override { return granted_access[kind]; }
  QCoro::Task<Access> request_access(EventKind kind) override {
    requests.push_back(kind);
    if (answer_to_request.contains(kind)) granted_access[kind] = answer_to_request[kind];
    co_return granted_access[kind];
  }
  // A copy: QCoro's co_return moves from what it is given.
  QCoro::Task<std::vector<DataList>> lists(EventKind kind) override {
    auto lists = all_lists[kind];
    co_return lists;
  }
  QCoro::Task<std::vector<CalendarEvent>> events(DateTime from, DateTime to,
                                                 std::vector<std::string> lists) override {
    event_queries.push_back(lists);
    if (hold_events) {
      Reply<bool> reply;
      held.push_back(reply);
      co_await reply.result();
    }
    std::vector<CalendarEvent> found;
    for (const auto& event : all_events) {
      const bool listed = std::find(lists.begin(), lists.end(), event.list_id) != lists.end();
      if (listed && event.start < to && event.end >= from) found.push_back(event);
    }
    co_return found;
  }
  QCoro::Task<std::vector<Reminder>> reminders(std::vector<std::string> lists) override {
    reminder_queries.push_back(lists);
    std::vector<Reminder> found;
    for (const auto& reminder : all_reminders)
      if (std::find(lists.begin(), lists.end(), reminder.list_id) != lists.end()) found.push_back(reminder);
    co_return found;
  }
  std::unique_ptr<StoreChanges> changes() override {
    auto watcher = std::make_unique<StoreChanges>();
    watchers_.emplace_back(watcher.get());
    return watcher;
  }

  // One change signal on every live watcher.
  void change() {
    for (auto& watcher : watchers_)
      if (watcher) emit watcher->changed();
  }
  void release() {
    auto reply = held.front();
    held.pop_front();
    reply.complete(true);
  }

 private:
  std::vector<QPointer<StoreChanges>> watchers_;
};

}  // namespace kirova::models::testing
