// The weather feed's steps: every change of intent bumps the generation, and every await is followed by a
// check of it, so a lookup, a fetch or a hand-over that was overtaken changes nothing.
#include "models/weather/weather_feed.h"

#include <unicode/timezone.h>

#include <QString>
#include <algorithm>

#include "models/observed.h"

namespace kirova::models {

using namespace std::chrono_literals;

std::optional<std::string> place_zone(const Place& place) {
  if (!place.time_zone) return std::nullopt;
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*place.time_zone)));
  // ICU answers an unknown id with its "Etc/Unknown" zone, which would draw the place in GMT.
  if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
  return place.time_zone;
}

WeatherFeed::WeatherFeed(std::shared_ptr<WeatherService> service, std::shared_ptr<Store> settings,
                         DayWords words, ScaleSource scale, WeatherTiming timing, Now now,
                         CalendarSource calendar, std::shared_ptr<Clock> clock, Push push, QObject* parent)
    : QObject(parent),
      service_(std::move(service)),
      settings_(std::move(settings)),
      words_(std::move(words)),
      scale_(std::move(scale)),
      timing_(timing),
      now_(std::move(now)),
      calendar_(std::move(calendar)),
      clock_(std::move(clock)),
      push_(std::move(push)) {
  place_ = settings_->weather_place();
  pending_ = settings_->weather_pending();
}

WeatherFeed::~WeatherFeed() {
  if (task_) task_->cancel();
  if (retry_task_) retry_task_->cancel();
}

void WeatherFeed::set_pending(std::optional<std::string> name) {
  if (name == pending_) return;
  pending_ = std::move(name);
  settings_->set_weather_pending(pending_);
  emit place_changed();
}

void WeatherFeed::set_status(Status status) {
  assign(this, status_, std::move(status), &WeatherFeed::status_changed);
}

void WeatherFeed::set_place(std::optional<Place> place) {
  assign(this, place_, std::move(place), &WeatherFeed::place_changed);
}

void WeatherFeed::stop() {
  ++generation_;
  if (task_) task_->cancel();
  task_.reset();
}

QCoro::Task<> WeatherFeed::set_city(std::string text) {
  QPointer<WeatherFeed> self(this);
  const std::string name = QString::fromStdString(text).trimmed().toStdString();
  const std::uint64_t generation = ++generation_;
  if (retry_task_) retry_task_->cancel();
  retry_task_.reset();
  lookup_failures_ = 0;
  if (name.empty()) {
    stop();
    set_pending(std::nullopt);
    set_place(std::nullopt);
    settings_->set_weather_place(std::nullopt);
    last_.reset();
    set_status(Status::off());
    co_await remove_documents();
    co_return;
  }

  set_pending(name);
  const bool failed = co_await look_up(name, generation);
  if (!self || generation_ != generation) co_return;
  if (failed) retry_pending(retry_wait(lookup_failures_));
}

QCoro::Task<bool> WeatherFeed::look_up(std::string name, std::uint64_t generation) {
  QPointer<WeatherFeed> self(this);
  set_status(Status::locating());
  auto service = service_;
  auto found = co_await service->look_up(name);
  if (!self || generation_ != generation) co_return false;
  if (!found) {
    ++lookup_failures_;
    set_status(Status::failed(found.error().to_string()));
    co_return true;
  }
  if (!*found) {
    // The name stays for the person to correct; asking again would find nothing either.
    set_status(Status::not_found(name));
    co_return false;
  }
  lookup_failures_ = 0;
  set_pending(std::nullopt);
  set_place(**found);
  settings_->set_weather_place(**found);
  // The lookup just gave whatever zone there is; asking again by name would find the same.
  asked_for_zone_ = true;
  last_.reset();
  start();
  co_return false;
}

void WeatherFeed::retry_pending(Duration first_wait) {
  if (retry_task_) retry_task_->cancel();
  CancelToken token;
  retry_task_ = token;
  spawn([self = QPointer<WeatherFeed>(this), token, clock = clock_, first_wait] {
    return retry_loop(self, token, clock, first_wait);
  });
}

QCoro::Task<> WeatherFeed::retry_loop(QPointer<WeatherFeed> self, CancelToken token,
                                      std::shared_ptr<Clock> clock, Duration wait) {
  while (true) {
    if (wait > Duration::zero() && !co_await clock->sleep(wait, token)) co_return;
    if (token.cancelled() || !self || !self->pending_) co_return;
    const std::uint64_t generation = self->generation_;
    const bool failed = co_await self->look_up(*self->pending_, generation);
    if (token.cancelled() || !self || !failed) co_return;
    wait = self->retry_wait(self->lookup_failures_);
  }
}

void WeatherFeed::start() {
  // A name kept from an earlier run is looked up again first; its success starts the loop anew.
  if (pending_ && !retry_task_) {
    retry_pending(Duration::zero());
    if (!place_) return;
  }
  stop();
  if (!place_) {
    set_status(Status::off());
    return;
  }
  CancelToken token;
  task_ = token;
  spawn([self = QPointer<WeatherFeed>(this), token, clock = clock_] { return loop(self, token, clock); });
}

QCoro::Task<> WeatherFeed::loop(QPointer<WeatherFeed> self, CancelToken token, std::shared_ptr<Clock> clock) {
  while (true) {
    if (token.cancelled() || !self) co_return;
    const Duration wait = co_await self->refresh_once();
    if (token.cancelled() || !self) co_return;
    // A turn whose work was overtaken gives zero: the next turn follows at once.
    if (wait <= Duration::zero()) continue;
    const bool ran_out = co_await clock->sleep(wait, token);
    if (!ran_out) co_return;
  }
}

QCoro::Task<Duration> WeatherFeed::refresh_once() {
  QPointer<WeatherFeed> self(this);
  const std::uint64_t generation = generation_;
  co_await fill_time_zone();
  if (!self || generation_ != generation) co_return Duration::zero();
  if (!place_) {
    const Duration refresh = timing_.refresh;
    co_return refresh;
  }
  const Place place = *place_;
  const DateTime started = now_();

  if (last_ && started - last_->at < timing_.refresh - 1s) {
    const Fetched last = *last_;
    co_await push_report(last.report, place, generation);
    if (!self) co_return Duration::zero();
    const Duration wait = next_wait(last.report, last.at);
    co_return wait;
  }

  if (!last_) set_status(Status::loading());
  auto service = service_;
  auto fetched = co_await service->weather(place);
  if (!self || generation_ != generation) co_return Duration::zero();

  if (fetched) {
    const WeatherReport report = *fetched;
    const DateTime arrived = now_();
    last_ = Fetched{report, arrived};
    failures_ = 0;
    set_status(Status::updated(report.date));
    co_await push_report(report, place, generation);
    if (!self) co_return Duration::zero();
    const Duration wait = next_wait(report, arrived);
    co_return wait;
  }

  ++failures_;
  set_status(Status::failed(fetched.error().to_string()));
  if (last_ && started - last_->at >= timing_.stale_after) {
    last_.reset();
    co_await remove_documents();
  } else if (last_) {
    // A report not yet stale is shown again, with labels for the present moment.
    const WeatherReport report = last_->report;
    co_await push_report(report, place, generation);
  }
  if (!self) co_return Duration::zero();
  const Duration wait = retry_wait(failures_);
  co_return wait;
}

Duration WeatherFeed::next_wait(const WeatherReport& report, DateTime fetched) const {
  const DateTime now = now_();
  Duration wait = timing_.refresh - (now - fetched);
  for (const auto& event : {report.sunrise, report.sunset}) {
    if (!event) continue;
    const Duration until = *event - now + 1s;
    if (until > 1s) wait = std::min(wait, until);
  }
  return std::max<Duration>(wait, 1s);
}

Duration WeatherFeed::retry_wait(std::int64_t failures) const {
  const auto doublings = std::clamp<std::int64_t>(failures - 1, 0, 10);
  return std::min(timing_.refresh, timing_.retry * (std::int64_t{1} << doublings));
}

QCoro::Task<> WeatherFeed::push_report(WeatherReport report, Place place, std::uint64_t generation) {
  QPointer<WeatherFeed> self(this);
  if (generation_ != generation) co_return;
  auto push = push_;
  const auto zone = place_zone(place);
  const DataContext context{now_(), calendar_(), words_};
  const WeatherJSON weather = HomeData::weather(report, place.name, scale_(), context, zone);
  co_await push(DataKey::weather, HomeData::encode(weather));
  if (!self || generation_ != generation) co_return;

  const DataContext later{now_(), calendar_(), words_};
  co_await push(DataKey::sun, HomeData::encode(HomeData::sun(report, later, zone)));
}

QCoro::Task<> WeatherFeed::remove_documents() {
  auto push = push_;
  co_await push(DataKey::weather, std::nullopt);
  co_await push(DataKey::sun, std::nullopt);
}

QCoro::Task<> WeatherFeed::repush() {
  if (!last_ || !place_) co_return;
  const WeatherReport report = last_->report;
  const Place place = *place_;
  co_await push_report(report, place, generation_);
}

QCoro::Task<> WeatherFeed::fill_time_zone() {
  if (!place_ || place_->time_zone || asked_for_zone_) co_return;
  // Once per run, whatever the outcome.
  asked_for_zone_ = true;
  QPointer<WeatherFeed> self(this);
  const std::uint64_t generation = generation_;
  const Place asked = *place_;
  auto service = service_;
  auto found = co_await service->look_up(asked.name);
  if (!self || !found || !*found || !(*found)->time_zone) co_return;
  if (generation_ != generation || place_ != asked) co_return;
  Place filled = asked;
  filled.time_zone = (*found)->time_zone;
  set_place(filled);
  settings_->set_weather_place(filled);
}

}  // namespace kirova::models
