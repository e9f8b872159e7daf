// The calendar feed's refresh passes (coalesced, so a burst of requests costs one more pass), the show
// and hide choices in the settings, and the two long tasks: the settled change watcher and the day loop.
#include "models/homedata/calendar_feed.h"

#include <unicode/coll.h>

#include <algorithm>

namespace kirova::models {

std::string_view raw_text(EventKind kind) { return kind == EventKind::events ? "events" : "reminders"; }

void sort_lists(std::vector<DataList>& lists) {
  // ICU's collator of the current locale, with numbers compared by value and case set aside. Under the C
  // locale ICU picks en_US_POSIX, whose order is ASCII's (capitals first): the root order serves instead.
  icu::Locale locale = icu::Locale::getDefault();
  if (std::string_view(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status)) return;
  collator->setStrength(icu::Collator::SECONDARY);
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  auto compare = [&](const std::string& a, const std::string& b) {
    UErrorCode compare_status = U_ZERO_ERROR;
    return collator->compareUTF8(a, b, compare_status);
  };
  std::stable_sort(lists.begin(), lists.end(), [&](const DataList& a, const DataList& b) {
    const auto account = compare(a.account, b.account);
    return account != UCOL_EQUAL ? account == UCOL_LESS : compare(a.title, b.title) == UCOL_LESS;
  });
}

CalendarFeed::CalendarFeed(std::shared_ptr<EventStore> store, std::shared_ptr<Store> settings, DayWords words,
                           FeedTiming timing, Now now, CalendarSource calendar, std::shared_ptr<Clock> clock,
                           Push push)
    : store_(std::move(store)),
      settings_(std::move(settings)),
      words_(std::move(words)),
      timing_(timing),
      now_(std::move(now)),
      calendar_(std::move(calendar)),
      clock_(std::move(clock)),
      push_(std::move(push)) {
  const auto saved = settings_->hidden_lists();
  for (auto kind : event_kinds) {
    access_[kind] = store_->access(kind);
    const auto found = saved.find(std::string(raw_text(kind)));
    hidden_[kind] = found == saved.end() ? std::set<std::string>{} : found->second;
  }
}

CalendarFeed::~CalendarFeed() {
  if (day_task_) day_task_->cancel();
  if (settling_) settling_->cancel();
}

Access CalendarFeed::access(EventKind kind) const {
  const auto found = access_.find(kind);
  return found == access_.end() ? Access::not_determined : found->second;
}

bool CalendarFeed::is_shown(const std::string& list, EventKind kind) const {
  const auto found = hidden_.find(kind);
  return found == hidden_.end() || !found->second.contains(list);
}

std::vector<std::string> CalendarFeed::shown_list_ids(EventKind kind) const {
  std::vector<std::string> ids;
  const auto found = lists_.find(kind);
  if (access(kind) != Access::granted || found == lists_.end()) return ids;
  for (const auto& list : found->second)
    if (is_shown(list.id, kind)) ids.push_back(list.id);
  return ids;
}

void CalendarFeed::set_access(EventKind kind, Access access, bool notify_always) {
  const auto found = access_.find(kind);
  const bool changed = found == access_.end() || found->second != access;
  access_[kind] = access;
  if (changed || notify_always) emit access_changed();
}

void CalendarFeed::set_lists(EventKind kind, std::vector<DataList> lists) {
  const auto found = lists_.find(kind);
  if (found != lists_.end() && found->second == lists) return;
  lists_[kind] = std::move(lists);
  emit lists_changed();
}

void CalendarFeed::save_hidden(const std::set<std::string>& ids, EventKind kind) {
  settings_->change_hidden_lists([&](HiddenLists& lists) {
    if (ids.empty()) {
      lists.erase(std::string(raw_text(kind)));
    } else {
      lists[std::string(raw_text(kind))] = ids;
    }
  });
}

QCoro::Task<> CalendarFeed::set_shown(bool shown, std::string list, EventKind kind) {
  auto ids = hidden_[kind];
  const auto before = ids;
  if (shown) {
    ids.erase(list);
  } else {
    ids.insert(list);
  }
  if (ids == before) co_return;
  hidden_[kind] = ids;
  emit hidden_changed();
  save_hidden(ids, kind);
  co_await refresh();
}

QCoro::Task<> CalendarFeed::request_access(EventKind kind) {
  QPointer<CalendarFeed> self(this);
  auto store = store_;
  const Access answer = co_await store->request_access(kind);
  if (!self) co_return;
  set_access(kind, answer, true);
  co_await refresh();
}

QCoro::Task<> CalendarFeed::refresh() {
  if (refreshing_) {
    refresh_again_ = true;
    co_return;
  }
  QPointer<CalendarFeed> self(this);
  refreshing_ = true;
  refresh_again_ = false;
  while (true) {
    co_await refresh_once();
    if (!self) co_return;
    if (!refresh_again_) break;
    refresh_again_ = false;
  }
  refreshing_ = false;
}

namespace {

QCoro::Task<std::vector<DataList>> granted_lists(std::shared_ptr<EventStore> store, Access access,
                                                 EventKind kind) {
  if (access != Access::granted) co_return std::vector<DataList>{};
  auto lists = co_await store->lists(kind);
  sort_lists(lists);
  co_return lists;
}

}  // namespace

QCoro::Task<> CalendarFeed::refresh_once() {
  QPointer<CalendarFeed> self(this);
  auto store = store_;
  auto push = push_;
  for (auto kind : event_kinds) {
    const Access access = store->access(kind);
    set_access(kind, access);
    auto lists = co_await granted_lists(store, access, kind);
    if (!self) co_return;
    set_lists(kind, std::move(lists));
  }
  const DataContext context{now_(), calendar_(), words_};

  const auto event_ids = shown_list_ids(EventKind::events);
  std::vector<CalendarEvent> events;
  if (!event_ids.empty()) {
    const DateTime start = context.calendar.start_of_day(context.now).value_or(context.now);
    const DateTime end = context.calendar.add_days(start, HomeData::calendar_days).value_or(start);
    events = co_await store->events(start, end, event_ids);
    if (!self) co_return;
  }
  const auto calendar =
      HomeData::calendar(access(EventKind::events), events, lists_[EventKind::events], context);
  co_await push(DataKey::calendar, HomeData::encode(calendar));
  if (!self) co_return;

  const auto reminder_ids = shown_list_ids(EventKind::reminders);
  std::vector<Reminder> reminders;
  if (!reminder_ids.empty()) {
    reminders = co_await store->reminders(reminder_ids);
    if (!self) co_return;
  }
  const auto document =
      HomeData::reminders(access(EventKind::reminders), reminders, lists_[EventKind::reminders], context);
  co_await push(DataKey::reminders, HomeData::encode(document));
}

Duration CalendarFeed::day_wait(DateTime now, const Calendar& calendar) const {
  const auto midnight = calendar.next_midnight(now);
  if (!midnight) return timing_.backstop;
  return std::min<Duration>(timing_.backstop, *midnight - now + std::chrono::seconds(1));
}

void CalendarFeed::start() {
  if (day_task_) day_task_->cancel();
  if (settling_) settling_->cancel();
  settling_.reset();
  watcher_ = store_->changes();
  connect(watcher_.get(), &StoreChanges::changed, this, &CalendarFeed::changed_in_store);

  CancelToken token;
  day_task_ = token;
  spawn(
      [self = QPointer<CalendarFeed>(this), token, clock = clock_] { return day_loop(self, token, clock); });
}

void CalendarFeed::changed_in_store() {
  // A burst of changes closer together than the settle time gives one refresh, after the last of them.
  if (settling_) settling_->cancel();
  CancelToken token;
  settling_ = token;
  settle_task(QPointer<CalendarFeed>(this), token, clock_, timing_.settle);
}

QCoro::Task<> CalendarFeed::settle_task(QPointer<CalendarFeed> self, CancelToken token,
                                        std::shared_ptr<Clock> clock, Duration settle) {
  const bool ran_out = co_await clock->sleep(settle, token);
  if (!ran_out || !self) co_return;
  co_await self->refresh();
}

QCoro::Task<> CalendarFeed::day_loop(QPointer<CalendarFeed> self, CancelToken token,
                                     std::shared_ptr<Clock> clock) {
  while (true) {
    if (token.cancelled() || !self) co_return;
    co_await self->refresh();
    if (token.cancelled() || !self) co_return;
    const Duration wait = self->day_wait(self->now_(), self->calendar_());
    const bool ran_out = co_await clock->sleep(wait, token);
    if (!ran_out) co_return;
  }
}

}  // namespace kirova::models
