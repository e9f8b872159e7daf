// The weather feed: looks the user's place up through the weather service, keeps it in the settings, and
// keeps the "weather" and "sun" documents current with a refresh loop that backs off and drops old reports.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "models/async.h"
#include "models/homedata/documents.h"
#include "models/store.h"
#include "models/values.h"

namespace kirova::models {

struct WeatherTiming {
  Duration refresh = std::chrono::seconds(900);  // oldest a report gets before a fetch; longest retry wait
  Duration retry = std::chrono::seconds(60);     // first wait after a failed fetch, doubling after that
  Duration stale_after = std::chrono::seconds(10800);  // age at which a failed fetch forgets the report
};

// The place's time zone id when it names a zone the platform knows; none otherwise.
std::optional<std::string> place_zone(const Place& place);

// Where places and weather come from; each call waits without blocking the main thread.
class WeatherService {
 public:
  virtual ~WeatherService() = default;
  // None when nothing matches the name.
  virtual QCoro::Task<base::Result<std::optional<Place>>> look_up(std::string city) = 0;
  virtual QCoro::Task<base::Result<WeatherReport>> weather(Place place) = 0;
};

// On the main thread, for the life of the process.
class WeatherFeed : public QObject {
  Q_OBJECT
 public:
  // What the feed is doing, as the settings window shows it.
  struct Status {
    enum class Kind { off, locating, loading, updated, not_found, failed };
    Kind kind = Kind::off;
    DateTime date{};   // updated: the report's own date
    std::string text;  // not_found: the name entered; failed: the error's text

    static Status off() { return {}; }
    static Status locating() { return {Kind::locating, {}, {}}; }
    static Status loading() { return {Kind::loading, {}, {}}; }
    static Status updated(DateTime date) { return {Kind::updated, date, {}}; }
    static Status not_found(std::string name) { return {Kind::not_found, {}, std::move(name)}; }
    static Status failed(std::string text) { return {Kind::failed, {}, std::move(text)}; }
    bool operator==(const Status&) const = default;
  };

  using Push = std::function<QCoro::Task<>(std::string key, std::optional<std::string> json)>;
  using Now = std::function<DateTime()>;
  using CalendarSource = std::function<Calendar()>;
  using ScaleSource = std::function<TemperatureScale()>;

  // Takes the place from the settings; starts nothing.
  WeatherFeed(std::shared_ptr<WeatherService> service, std::shared_ptr<Store> settings, DayWords words,
              ScaleSource scale, WeatherTiming timing, Now now, CalendarSource calendar,
              std::shared_ptr<Clock> clock, Push push, QObject* parent = nullptr);
  ~WeatherFeed() override;

  const Status& status() const { return status_; }
  const std::optional<Place>& place() const { return place_; }
  // The name the user entered that no lookup has found yet (the service failed, or knew no such place);
  // kept in the settings, so a relaunch shows it and looks it up again.
  const std::optional<std::string>& pending_city() const { return pending_; }

  // The user entered a place name; returns once the lookup has ended (for empty text, once both
  // documents are removed). A lookup that fails keeps the name pending and tries again, with the back-off
  // of failed fetches, until the service answers; the place in force and its loop go on meanwhile.
  QCoro::Task<> set_city(std::string text);
  // (Re)starts the refresh loop for the current place, and the lookup of a pending name; returns at once.
  void start();
  // Hands the last report over again with current labels; nothing without a report and a place.
  QCoro::Task<> repush();

  // One turn of the loop; gives the wait before the next turn.
  QCoro::Task<Duration> refresh_once();
  // The wait after a report fetched at `fetched` was handed over: just past the next sun event ahead, at
  // most until the report is due again, never under 1 s.
  Duration next_wait(const WeatherReport& report, DateTime fetched) const;
  // The wait after the n-th failure in a row: `retry` doubling, at most `refresh`.
  Duration retry_wait(std::int64_t failures) const;

 signals:
  void status_changed();
  void place_changed();

 private:
  struct Fetched {
    WeatherReport report;
    DateTime at;
  };

  void stop();
  void set_status(Status status);
  void set_place(std::optional<Place> place);
  QCoro::Task<> push_report(WeatherReport report, Place place, std::uint64_t generation);
  QCoro::Task<> remove_documents();
  QCoro::Task<> fill_time_zone();
  // One lookup of `name`; gives whether the service failed (the name then stays pending).
  QCoro::Task<bool> look_up(std::string name, std::uint64_t generation);
  void set_pending(std::optional<std::string> name);
  void retry_pending(Duration first_wait);
  static QCoro::Task<> retry_loop(QPointer<WeatherFeed> self, CancelToken token, std::shared_ptr<Clock> clock,
                                  Duration wait);
  static QCoro::Task<> loop(QPointer<WeatherFeed> self, CancelToken token, std::shared_ptr<Clock> clock);

  Status status_;
  std::optional<Place> place_;
  std::optional<std::string> pending_;
  std::optional<CancelToken> task_;
  std::optional<CancelToken> retry_task_;
  std::int64_t lookup_failures_ = 0;
  std::optional<Fetched> last_;
  std::int64_t failures_ = 0;
  bool asked_for_zone_ = false;
  std::uint64_t generation_ = 0;

  std::shared_ptr<WeatherService> service_;
  std::shared_ptr<Store> settings_;
  DayWords words_;
  ScaleSource scale_;
  WeatherTiming timing_;
  Now now_;
  CalendarSource calendar_;
  std::shared_ptr<Clock> clock_;
  Push push_;
};

}  // namespace kirova::models
