// The vdir event store on a fixture folder: lists with their names, colours and accounts, a weekly event
// with an excluded and a moved occurrence, an all-day event, tasks due on a day or at a time, access by
// folder, a chosen folder that is itself a collection, a file saved on disk reaching the calendar feed
// after the settle time, the watch held on folders only, and folders chosen or made after the watch
// began being watched from then on.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <fstream>
#include <set>

#include "calendars/vdir_store.h"
#include "models/homedata/testing/wall_clock.h"

// Qt's own locks are futexes that ThreadSanitizer cannot see, so it reports Qt's internals (QPromise's
// result store, handed from the reader thread to the loop) as races; only reports inside Qt's core
// library are left out.
extern "C" const char* __tsan_default_suppressions() { return "race:libQt6Core.so.6\n"; }

namespace kirova::app::calendars {
namespace {

namespace fs = std::filesystem;
using models::Access;
using models::EventKind;
using models::testing::at;
using namespace std::chrono_literals;

const models::Calendar london{"Europe/London", "en_GB", "gregorian"};

// A writable copy of the fixture vdir, removed afterwards.
struct FixtureFolder {
  fs::path root;
  FixtureFolder() {
    root = fs::temp_directory_path() / ("kirova-vdir-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::copy(fs::path(KIROVA_TEST_DATA) / "vdir", root, fs::copy_options::recursive);
  }
  ~FixtureFolder() { fs::remove_all(root); }
  std::string id(const char* collection) const { return (root / collection).string(); }
  VdirStore store(models::Calendar local = london) const {
    return VdirStore([folders = Folders{root}] { return folders; }, [local] { return local; });
  }
};

// Runs the loop until `done` holds, for at most a minute of real time (reads happen on the store's thread).
template <class F>
bool wait_until(F done) {
  QDeadlineTimer limit(std::chrono::minutes(1));
  while (!done() && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return done();
}

template <class T>
T run(QCoro::Task<T> task) {
  std::optional<T> result;
  auto wait = [](QCoro::Task<T> task, std::optional<T>* result) -> QCoro::Task<> { *result = co_await task; };
  wait(std::move(task), &result);
  EXPECT_TRUE(wait_until([&] { return result.has_value(); }));
  return result ? std::move(*result) : T{};
}

// Writes a file the way vdir writers do, into a temporary file renamed over it, so its folder's watch
// sees the change.
void save_by_rename(const fs::path& file, const std::string& text) {
  const fs::path written = file.parent_path() / ("." + file.filename().string() + ".tmp");
  std::ofstream(written, std::ios::trunc) << text;
  fs::rename(written, file);
}

void append_line(const fs::path& file, const std::string& line) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  save_by_rename(file, text + line);
}

TEST(VdirStore, ListsCollectionsByKindWithTheirNamesAndColours) {
  FixtureFolder folder;
  auto store = folder.store();
  const auto calendars = run(store.lists(EventKind::events));
  ASSERT_EQ(calendars.size(), 2u);
  EXPECT_EQ(calendars[0], (models::DataList{folder.id("home"), "Home", "#30d158", ""}));
  EXPECT_EQ(calendars[1], (models::DataList{folder.id("work"), "Work", "#0a84ff", ""}));
  const auto task_lists = run(store.lists(EventKind::reminders));
  ASSERT_EQ(task_lists.size(), 1u);
  EXPECT_EQ(task_lists[0], (models::DataList{folder.id("personal/tasks"), "Errands", "", "personal"}));
}

TEST(VdirStore, AChosenFolderThatHoldsCalendarFilesIsOneCollection) {
  FixtureFolder folder;
  VdirStore work([&] { return Folders{folder.root / "work"}; }, [] { return london; });
  EXPECT_EQ(run(work.lists(EventKind::events)),
            (std::vector<models::DataList>{{folder.id("work"), "Work", "#0a84ff", ""}}));
  EXPECT_FALSE(
      run(work.events(at(london, 2026, 10, 14), at(london, 2026, 10, 15), {folder.id("work")})).empty());
  // An account folder still holds its collections, and a folder of neither has no lists.
  VdirStore account([&] { return Folders{folder.root / "personal"}; }, [] { return london; });
  EXPECT_EQ(run(account.lists(EventKind::reminders)).size(), 1u);
  fs::create_directories(folder.root / "empty");
  VdirStore empty([&] { return Folders{folder.root / "empty"}; }, [] { return london; });
  EXPECT_TRUE(run(empty.lists(EventKind::events)).empty());
}

TEST(VdirStore, ExpandsAWeeklyEventLessItsExceptionsAndAnAllDayEvent) {
  FixtureFolder folder;
  // The computer is in Helsinki: zoned times keep their zone, dates are Helsinki's days.
  const models::Calendar helsinki{"Europe/Helsinki", "en_GB", "gregorian"};
  auto store = folder.store(helsinki);
  const auto events = run(store.events(at(london, 2026, 10, 14), at(london, 2026, 11, 1),
                                       {folder.id("work"), folder.id("home"), folder.id("personal/tasks")}));
  std::vector<std::tuple<std::string, models::DateTime, models::DateTime, bool>> seen;
  for (const auto& e : events) seen.emplace_back(e.title, e.start, e.end, e.is_all_day);
  std::sort(seen.begin(), seen.end(),
            [](const auto& a, const auto& b) { return std::get<1>(a) < std::get<1>(b); });
  const decltype(seen) expected = {
      {"Bins out", at(helsinki, 2026, 10, 14), at(helsinki, 2026, 10, 15), true},
      {"Standup", at(london, 2026, 10, 14, 10), at(london, 2026, 10, 14, 10, 30), false},
      // 21 October is excluded; 28 October (after the clock change) was moved to the afternoon.
      {"Standup (moved)", at(london, 2026, 10, 28, 14), at(london, 2026, 10, 28, 14, 30), false},
  };
  EXPECT_EQ(seen, expected);
  for (const auto& e : events) EXPECT_EQ(e.list_id, folder.id(e.is_all_day ? "home" : "work"));

  // Before the first occurrence and with no calendars chosen: nothing.
  EXPECT_TRUE(
      run(store.events(at(london, 2026, 9, 1), at(london, 2026, 9, 30), {folder.id("work")})).empty());
  EXPECT_TRUE(run(store.events(at(london, 2026, 10, 14), at(london, 2026, 11, 1), {})).empty());
  EXPECT_TRUE(run(store.events(at(london, 2026, 10, 14), at(london, 2026, 11, 1), {"/nowhere"})).empty());
}

TEST(VdirStore, ReadsIncompleteTasksWithTheirDue) {
  FixtureFolder folder;
  auto store = folder.store();
  auto reminders = run(store.reminders({folder.id("personal/tasks")}));
  std::sort(reminders.begin(), reminders.end(),
            [](const auto& a, const auto& b) { return a.title < b.title; });
  const std::string list = folder.id("personal/tasks");
  const std::vector<models::Reminder> expected = {
      {"Buy milk", at(london, 2026, 10, 13), false, list, 0},
      {"Call back", at(london, 2026, 10, 14, 18), true, list, 1},  // 17:00 UTC is 18:00 in London in October
      {"Order beans", std::nullopt, false, list, 0},
  };
  EXPECT_EQ(reminders, expected);
}

TEST(VdirStore, AccessFollowsTheFolders) {
  FixtureFolder folder;
  EXPECT_EQ(folder.store().access(EventKind::events), Access::granted);
  VdirStore none([] { return Folders{}; });
  EXPECT_EQ(none.access(EventKind::reminders), Access::not_determined);
  VdirStore missing([&] { return Folders{folder.root / "not-yet"}; });
  EXPECT_EQ(missing.access(EventKind::events), Access::not_determined);
  EXPECT_TRUE(run(missing.lists(EventKind::events)).empty());
  const fs::path file = folder.root / "work" / "displayname";
  VdirStore not_a_folder([&] { return Folders{file}; });
  EXPECT_EQ(not_a_folder.access(EventKind::events), Access::denied);
}

TEST(VdirStore, ColourTexts) {
  const std::pair<const char*, const char*> cases[] = {{"#1E90FF", "#1e90ff"}, {"#1e90ffcc", "#1e90ff"},
                                                       {"1e90ff", ""},         {"#1e90f", ""},
                                                       {"#gggggg", ""},        {"", ""}};
  for (const auto& [written, text] : cases) EXPECT_EQ(color_text(written), text) << written;
}

TEST(VdirStore, AFileEditedOnDiskReachesTheFeedAfterTheSettleTime) {
  FixtureFolder folder;
  auto store = std::make_shared<VdirStore>(folder.store());
  auto settings = std::make_shared<models::MemoryStore>();
  auto clock = std::make_shared<models::VirtualClock>();
  const auto wall = at(london, 2026, 10, 14, 9, 41);
  std::vector<std::string> calendars;
  auto push = [&](std::string key, std::optional<std::string> json) -> QCoro::Task<> {
    if (key == "calendar") calendars.push_back(json.value_or(""));
    co_return;
  };
  // Ended before the test's loop goes, also when an assertion ends the test early.
  std::unique_ptr<models::CalendarFeed> feed;
  auto end_feed = qScopeGuard([&] {
    feed.reset();
    models::settle();
  });
  feed = std::make_unique<models::CalendarFeed>(
      store, settings, models::DayWords{}, models::FeedTiming{}, [&] { return wall; }, [] { return london; },
      clock, push);
  feed->start();
  ASSERT_TRUE(wait_until([&] { return clock->sleepers() == 1; }))
      << "the day loop's first pass ends in its wait";
  ASSERT_EQ(calendars.size(), 1u);
  EXPECT_NE(calendars[0].find(R"("title":"Bins out")"), std::string::npos);

  {
    std::ifstream in(folder.root / "home" / "bins.ics");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    text.replace(text.find("SUMMARY:Bins out"), 16, "SUMMARY:Bins out tonight");
    save_by_rename(folder.root / "home" / "bins.ics", text);
  }
  // The watcher's signal comes from the kernel and the reads from the store's thread, in real time; the
  // settle time runs on the virtual clock, so only what happened is waited for.
  ASSERT_TRUE(wait_until([&] { return clock->sleepers() == 2; })) << "the day loop and a settle wait";
  EXPECT_EQ(calendars.size(), 1u);
  clock->advance(299ms);
  EXPECT_EQ(calendars.size(), 1u);
  clock->advance(1ms);
  // A change signal the kernel delivered late restarts the settle wait; then the time goes on until the
  // refresh has run.
  ASSERT_TRUE(wait_until([&] {
    if (calendars.size() < 2 && clock->sleepers() == 2) clock->advance(300ms);
    return calendars.size() >= 2;
  }));
  EXPECT_NE(calendars.back().find(R"("title":"Bins out tonight")"), std::string::npos);
}

struct Watched {
  std::shared_ptr<models::VirtualClock> clock = std::make_shared<models::VirtualClock>();
  Folders folders;
  int seen = 0;
  std::unique_ptr<VdirChanges> changes;

  // The watch's loop ends with its cancelled sleep, on a turn of the loop.
  ~Watched() {
    changes.reset();
    models::settle();
  }

  void start() {
    changes = std::make_unique<VdirChanges>([this] { return folders; }, clock, 5s);
    QObject::connect(changes.get(), &VdirChanges::changed, [this] { ++seen; });
  }

  std::set<std::string> watched() const {
    std::set<std::string> paths;
    for (const auto& path : changes->watched()) paths.insert(path.toStdString());
    return paths;
  }
};

TEST(VdirChanges, WatchesFoldersNotTheirFiles) {
  FixtureFolder folder;
  for (int i = 0; i < 200; ++i)
    std::ofstream(folder.root / "work" / ("event-" + std::to_string(i) + ".ics")) << "BEGIN:VCALENDAR\r\n";
  Watched watched;
  watched.folders = {folder.root};
  watched.start();
  const std::set<std::string> folders = {folder.root.string(), folder.id("home"), folder.id("personal"),
                                         folder.id("personal/tasks"), folder.id("work")};
  ASSERT_TRUE(wait_until([&] { return watched.watched() == folders; }));

  // A file written by rename and a file removed are each seen through their folder's watch.
  append_line(folder.root / "work" / "event-7.ics", "END:VCALENDAR\r\n");
  EXPECT_TRUE(wait_until([&] { return watched.seen >= 1; }));
  const int before = watched.seen;
  fs::remove(folder.root / "work" / "event-8.ics");
  EXPECT_TRUE(wait_until([&] { return watched.seen > before; }));

  // A collection made later is watched once its folder's change is seen; one removed is let go.
  fs::create_directories(folder.root / "later");
  EXPECT_TRUE(wait_until([&] { return watched.watched().contains(folder.id("later")); }));
  fs::remove_all(folder.root / "personal");
  EXPECT_TRUE(wait_until([&] { return !watched.watched().contains(folder.id("personal/tasks")); }));
}

TEST(VdirChanges, AFolderChosenLaterIsWatchedFromThen) {
  FixtureFolder folder;
  const fs::path other = folder.root.string() + "-other";
  fs::remove_all(other);
  fs::copy(fs::path(KIROVA_TEST_DATA) / "vdir", other, fs::copy_options::recursive);
  auto remove_other = qScopeGuard([&] { fs::remove_all(other); });
  Watched watched;
  watched.folders = {folder.root};
  watched.start();

  watched.folders = {other};
  watched.clock->advance(4s);
  EXPECT_EQ(watched.seen, 0);
  watched.clock->advance(1s);
  EXPECT_EQ(watched.seen, 1) << "the folder chosen since is a change";
  ASSERT_TRUE(wait_until([&] { return watched.watched().contains((other / "home").string()); }));
  append_line(other / "home" / "bins.ics", "X-EDITED:1\r\n");
  EXPECT_TRUE(wait_until([&] { return watched.seen >= 2; })) << "a file of the new folder is watched";
  watched.clock->advance(5s);
  EXPECT_GE(watched.seen, 2);
}

TEST(VdirChanges, ADefaultFolderMadeAfterTheWatchBeganIsWatched) {
  FixtureFolder folder;
  const fs::path later = folder.root / "made-later";
  Watched watched;
  watched.folders = {later};
  watched.start();
  watched.clock->advance(5s);
  EXPECT_EQ(watched.seen, 0) << "nothing there yet";

  fs::create_directories(later / "home");
  fs::copy_file(folder.root / "home" / "bins.ics", later / "home" / "bins.ics");
  watched.clock->advance(5s);
  EXPECT_EQ(watched.seen, 1);
  ASSERT_TRUE(wait_until([&] { return watched.watched().contains((later / "home").string()); }));
  append_line(later / "home" / "bins.ics", "X-EDITED:1\r\n");
  EXPECT_TRUE(wait_until([&] { return watched.seen >= 2; }));
}

}  // namespace
}  // namespace kirova::app::calendars
