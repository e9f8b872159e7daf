// The calendar feed on a fake store and the virtual clock: coalesced refreshes, what each access state
// fetches and pushes, hidden lists in the settings, the settled change watcher and the day loop's waits.
#include <gtest/gtest.h>

#include "models/homedata/calendar_feed.h"
#include "models/homedata/testing/fake_event_store.h"
#include "models/homedata/testing/wall_clock.h"

namespace kirova::models {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::FakeEventStore;

using testing::london;

struct Pushed {
  std::string key;
  std::string json;
};

struct FeedFixture {
  std::shared_ptr<FakeEventStore> store = std::make_shared<FakeEventStore>();
  std::shared_ptr<MemoryStore> settings = std::make_shared<MemoryStore>();
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  DateTime wall_start = at(london, 2026, 10, 14, 9, 41);
  Instant clock_start = clock->now();
  std::vector<Pushed> pushes;
  // When set, every push waits for it.
  std::optional<Completion> push_gate;
  std::unique_ptr<CalendarFeed> feed;

  FeedFixture() {
    store->all_lists[EventKind::events] = {{"w", "Work", "#0a84ff", "Office"},
                                           {"h", "Home", "#30d158", "iCloud"}};
    store->all_lists[EventKind::reminders] = {{"r", "Errands", "#ff9f0a", "iCloud"}};
    store->all_events = {
        {"Standup", at(london, 2026, 10, 14, 10), at(london, 2026, 10, 14, 11), false, "w", ""}};
    store->all_reminders = {{"Buy milk", std::nullopt, false, "r", 0}};
  }

  // Ending the feed cancels its tasks; their frames go once the loop has run them to their end.
  ~FeedFixture() {
    feed.reset();
    settle();
  }

  DateTime wall_now() const {
    return wall_start + std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - clock_start);
  }

  CalendarFeed& make() {
    feed = std::make_unique<CalendarFeed>(
        store, settings, DayWords{}, FeedTiming{}, [this] { return wall_now(); }, [] { return london; },
        clock,
        [this](std::string key, std::optional<std::string> json) -> QCoro::Task<> {
          return push(key, json);
        });
    return *feed;
  }

  QCoro::Task<> push(std::string key, std::optional<std::string> json) {
    if (push_gate) {
      auto gate = *push_gate;
      co_await gate.wait();
    }
    pushes.push_back({key, json.value_or("<none>")});
  }

  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& p : pushes) out.push_back(p.key);
    return out;
  }
};

TEST(CalendarFeed, RequestsDuringAPassCauseExactlyOneMorePass) {
  FeedFixture f;
  auto& feed = f.make();
  f.store->hold_events = true;
  feed.refresh();
  settle();
  ASSERT_EQ(f.store->held.size(), 1u);
  for (int i = 0; i < 3; ++i) feed.refresh();  // each returns at once
  f.store->release();
  settle();
  ASSERT_EQ(f.store->held.size(), 1u) << "one more pass, no more";
  f.store->release();
  settle();
  EXPECT_EQ(f.store->event_queries.size(), 2u);
  EXPECT_EQ(f.keys(), (std::vector<std::string>{"calendar", "reminders", "calendar", "reminders"}));
  // Idle again: a new request runs a pass of its own.
  feed.refresh();
  settle();
  f.store->release();
  settle();
  EXPECT_EQ(f.store->event_queries.size(), 3u);
}

TEST(CalendarFeed, WithoutAccessNothingIsFetchedAndTheStatusIsPushed) {
  FeedFixture f;
  f.store->granted_access[EventKind::reminders] = Access::denied;
  auto& feed = f.make();
  feed.refresh();
  settle();
  EXPECT_TRUE(f.store->reminder_queries.empty());
  EXPECT_TRUE(feed.lists().at(EventKind::reminders).empty());
  ASSERT_EQ(f.pushes.size(), 2u);
  EXPECT_EQ(f.pushes[1].json, R"({"items":[],"status":"denied"})");
  EXPECT_NE(f.pushes[0].json.find(R"("title":"Standup")"), std::string::npos);
  EXPECT_EQ(feed.access(EventKind::reminders), Access::denied);
}

TEST(CalendarFeed, HiddenListsAreSavedAndLeftOutOfTheQueries) {
  FeedFixture f;
  f.settings->set_hidden_lists({{"events", {"h"}}});
  auto& feed = f.make();
  EXPECT_FALSE(feed.is_shown("h", EventKind::events));
  feed.refresh();
  settle();
  ASSERT_EQ(f.store->event_queries.size(), 1u);
  EXPECT_EQ(f.store->event_queries[0], std::vector<std::string>{"w"});

  // Hiding the other one too: no query at all, and a granted document with no events.
  int hidden_signals = 0;
  QObject::connect(&feed, &CalendarFeed::hidden_changed, [&] { ++hidden_signals; });
  feed.set_shown(false, "w", EventKind::events);
  settle();
  EXPECT_EQ(f.settings->hidden_lists(), (HiddenLists{{"events", {"h", "w"}}}));
  EXPECT_EQ(f.store->event_queries.size(), 1u);
  EXPECT_NE(f.pushes.at(2).json.find(R"("status":"granted","today":[])"), std::string::npos);

  // Hiding what is hidden changes nothing and does not refresh.
  feed.set_shown(false, "w", EventKind::events);
  settle();
  EXPECT_EQ(f.pushes.size(), 4u);
  EXPECT_EQ(hidden_signals, 1);

  // Showing the last hidden ones removes the kind's entry altogether.
  feed.set_shown(true, "w", EventKind::events);
  feed.set_shown(true, "h", EventKind::events);
  settle();
  EXPECT_TRUE(f.settings->hidden_lists().empty());
  EXPECT_EQ(f.store->event_queries.back(), (std::vector<std::string>{"h", "w"}))
      << "Home sorts before Work by account";
}

TEST(CalendarFeed, RequestingAccessRecordsTheAnswerAndRefreshes) {
  FeedFixture f;
  f.store->granted_access[EventKind::events] = Access::not_determined;
  f.store->answer_to_request[EventKind::events] = Access::granted;
  auto& feed = f.make();
  EXPECT_EQ(feed.access(EventKind::events), Access::not_determined);
  int access_signals = 0;
  QObject::connect(&feed, &CalendarFeed::access_changed, [&] { ++access_signals; });
  feed.request_access(EventKind::events);
  settle();
  EXPECT_EQ(f.store->requests, std::vector<EventKind>{EventKind::events});
  EXPECT_EQ(feed.access(EventKind::events), Access::granted);
  EXPECT_EQ(access_signals, 1);
  EXPECT_EQ(f.pushes.size(), 2u);
  // An unchanged answer still notifies.
  feed.request_access(EventKind::events);
  settle();
  EXPECT_EQ(access_signals, 2);
}

TEST(CalendarFeed, ABurstOfChangesGivesOneRefreshAfterTheLast) {
  FeedFixture f;
  auto& feed = f.make();
  feed.start();
  settle();
  ASSERT_EQ(f.pushes.size(), 2u) << "the day loop refreshes at once";
  for (int i = 0; i < 5; ++i) {
    f.store->change();
    f.clock->advance(100ms);
  }
  EXPECT_EQ(f.pushes.size(), 2u);
  f.clock->advance(199ms);  // 299 ms after the fifth change
  EXPECT_EQ(f.pushes.size(), 2u);
  f.clock->advance(1ms);
  EXPECT_EQ(f.pushes.size(), 4u);
  f.clock->advance(10s);
  EXPECT_EQ(f.pushes.size(), 4u);
}

TEST(CalendarFeed, TheDayLoopWakesJustAfterMidnightAndAtTheBackstop) {
  FeedFixture f;
  auto& feed = f.make();
  EXPECT_EQ(feed.day_wait(at(london, 2026, 10, 14, 23, 59, 30), london), 31s);
  EXPECT_EQ(feed.day_wait(at(london, 2026, 10, 14, 12), london), 900s);

  f.wall_start = at(london, 2026, 10, 14, 23, 59, 30);
  feed.start();
  settle();
  EXPECT_EQ(f.pushes.size(), 2u);
  f.clock->advance(30s);
  EXPECT_EQ(f.pushes.size(), 2u);
  f.clock->advance(1s);
  ASSERT_EQ(f.pushes.size(), 4u);
  EXPECT_NE(f.pushes[2].json.find(R"("day":"2026-10-15","events":[],"is_today":true)"), std::string::npos);
  f.clock->advance(900s);
  EXPECT_EQ(f.pushes.size(), 6u);

  // A restart replaces the loop rather than adding one.
  feed.start();
  settle();
  EXPECT_EQ(f.pushes.size(), 8u);
  f.clock->advance(900s);
  EXPECT_EQ(f.pushes.size(), 10u);
}

TEST(CalendarFeed, TasksEndWithTheFeed) {
  FeedFixture f;
  f.make().start();
  settle();
  f.store->change();
  f.feed.reset();
  f.clock->advance(1000s);
  f.store->change();
  f.clock->advance(1s);
  EXPECT_EQ(f.pushes.size(), 2u);
  EXPECT_EQ(f.clock->sleepers(), 0u);
}

TEST(ListOrder, ByAccountThenTitleAsPeopleSortNames) {
  std::vector<DataList> lists = {{"1", "b", "", "Work"},
                                 {"2", "a", "", "Home"},
                                 {"3", "B", "", "Home"},
                                 {"4", "Item 10", "", "Z"},
                                 {"5", "Item 2", "", "Z"}};
  sort_lists(lists);
  std::vector<std::string> ids;
  for (const auto& list : lists) ids.push_back(list.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"2", "3", "1", "5", "4"}));
}

}  // namespace
}  // namespace kirova::models
