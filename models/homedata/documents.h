// The face data documents a running cast reads under data.<key>: what their builders share (the keys,
// the build context, the access status), the calendar and reminders documents, and the text encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/homedata/calendar.h"
#include "models/homedata/weather.h"
#include "models/values.h"

namespace kirova::models {

struct DataKey {
  static constexpr const char* calendar = "calendar";
  static constexpr const char* reminders = "reminders";
  static constexpr const char* weather = "weather";
  static constexpr const char* sun = "sun";
};

// Whether the user lets the application read calendars or reminders.
enum class Access { granted, denied, restricted, not_determined };

std::string_view raw_text(Access access);
std::optional<Access> access_from_text(std::string_view text);

// What one build knows of the present moment.
struct DataContext {
  DateTime now;
  Calendar calendar;
  DayWords words;

  bool operator==(const DataContext&) const = default;
};

// One calendar or one reminders list.
struct DataList {
  std::string id;
  std::string title;
  std::string color;  // as the source writes it
  std::string account;

  bool operator==(const DataList&) const = default;
};

struct CalendarEvent {
  std::string title;
  DateTime start;
  DateTime end;  // exclusive
  bool is_all_day = false;
  std::string list_id;
  std::string location;

  bool operator==(const CalendarEvent&) const = default;
};

// One incomplete reminder.
struct Reminder {
  std::string title;
  std::optional<DateTime> due;
  bool due_has_time = false;
  std::string list_id;
  std::int64_t priority = 0;  // 0 = none; among the others smaller sorts first

  bool operator==(const Reminder&) const = default;
};

struct CalendarJSON {
  struct Event {
    std::string title;
    std::string start;  // "HH:MM" clipped to the day; empty all day
    std::string end;    // "HH:MM", "24:00" when it runs past the day; empty all day
    std::string start_label;
    std::string end_label;
    bool all_day = false;
    std::string calendar;
    std::string color;
    std::string location;

    bool operator==(const Event&) const = default;
  };
  struct Day {
    std::string label;
    std::int64_t date = 0;
    std::string day;  // "YYYY-MM-DD"
    bool is_today = false;
    std::vector<Event> events;

    bool operator==(const Day&) const = default;
  };

  Access status = Access::not_determined;
  std::vector<Event> today;
  std::vector<Day> days;

  bool operator==(const CalendarJSON&) const = default;
};

struct RemindersJSON {
  struct Item {
    std::string title;
    std::string due;
    std::string due_date;
    std::string due_time;
    std::string due_time_label;
    std::optional<std::int64_t> due_in;
    bool overdue = false;
    std::string list;
    std::string color;

    bool operator==(const Item&) const = default;
  };

  Access status = Access::not_determined;
  std::vector<Item> items;

  bool operator==(const RemindersJSON&) const = default;
};

struct WeatherJSON {
  struct Hour {
    std::string time;
    std::int64_t hour = 0;
    std::string symbol;
    std::int64_t temp = 0;

    bool operator==(const Hour&) const = default;
  };
  struct Day {
    std::string day;
    std::string date;
    std::string symbol;
    std::int64_t high = 0;
    std::int64_t low = 0;
    std::int64_t precip_chance = 0;

    bool operator==(const Day&) const = default;
  };

  std::string city;
  std::int64_t temp = 0;
  std::string unit;
  TemperatureScale scale = TemperatureScale::celsius;
  std::string condition;
  std::string symbol;
  std::int64_t high = 0;
  std::int64_t low = 0;
  std::int64_t precip_chance = 0;
  std::vector<Hour> hourly;
  std::vector<Day> daily;
  std::string updated;
  std::string source;

  bool operator==(const WeatherJSON&) const = default;
};

struct SunJSON {
  bool is_day = false;
  std::string sunrise;
  std::string sunset;

  bool operator==(const SunJSON&) const = default;
};

// The document builders: pure functions of their arguments, callable from any thread.
struct HomeData {
  static constexpr int calendar_days = 7;
  static constexpr std::size_t reminders_limit = 50;

  // Today and the next six days with the events of the given calendars (events in any order).
  static CalendarJSON calendar(Access status, const std::vector<CalendarEvent>& events,
                               const std::vector<DataList>& lists, const DataContext& context);
  // Up to 50 incomplete reminders, overdue first.
  static RemindersJSON reminders(Access status, const std::vector<Reminder>& reminders,
                                 const std::vector<DataList>& lists, const DataContext& context);
  static WeatherJSON weather(const WeatherReport& report, const std::string& city, TemperatureScale scale,
                             const DataContext& context, const std::optional<std::string>& time_zone);
  static SunJSON sun(const WeatherReport& report, const DataContext& context,
                     const std::optional<std::string>& time_zone);

  // One compact line of JSON, keys sorted at every depth, "/" unescaped; the same document always gives
  // the same bytes. "null" if encoding fails.
  static std::string encode(const CalendarJSON& document);
  static std::string encode(const RemindersJSON& document);
  static std::string encode(const WeatherJSON& document);
  static std::string encode(const SunJSON& document);

  // The date written from a template ("jmm", "dMMM", "j") for the calendar's locale, zone and system,
  // always with the digits 0 to 9.
  static std::string format(DateTime date, std::string_view date_template, const Calendar& calendar);
  // "HH:MM", 24-hour.
  static std::string clock(DateTime date, const Calendar& calendar);
  static std::string short_weekday(DateTime date, const Calendar& calendar);
};

// "YYYY-MM-DD" in the calendar.
std::string day_key(DateTime date, const Calendar& calendar);

}  // namespace kirova::models
