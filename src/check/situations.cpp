// Each situation is the sample context with a fixed set of members replaced.
#include "check/situations.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include <fmt/core.h>

#include "check/context.h"

namespace kirova::check {

namespace {

using nlohmann::json;

// Builds the context for a named situation by changing a fresh sample context in place.
// situation_context picks the function that matches the name and returns the changed copy. The
// twelve-hour and busy situations both go through write_times, which derives labels from the raw
// times, dates and hours in the context and takes its formats from a Writing. The empty and
// not-set-up situations remove data instead, and share clear_sessions. write_times expects
// calendar, reminders and weather to be there, so it doesn't belong after a function that removes
// them.
constexpr std::string_view LONG_PROJECT = "a-project-name-long-enough-to-need-truncating-on-any-layout";
constexpr std::string_view LONG_TITLE =
    "A generated title that is also far too long to fit on one line of any card";
constexpr std::string_view LONG_HOST = "a-very-long-ssh-host-alias-name";

// Repeats the whole list rather than each item, so [a, b] twice gives a, b, a, b. Zero times gives
// an empty array, not null.
json repeated(const json& items, int times) {
  json out = json::array();
  for (int i = 0; i < times; ++i) {
    for (const auto& item : items) out.push_back(item);
  }
  return out;
}

// How a desktop writes the sample's times and dates: every label of the context is written again with it,
// so a face sees the lengths a person with that desktop gets.
struct Writing {
  std::string clock;
  std::string clock_period;
  std::string date;
  std::function<std::string(int hour, int minute)> time;
  std::function<std::string(int hour)> hour;
  std::array<const char*, 7> short_days;  // Sunday first
};

// ICU's en_US and de_DE, as the application hands them to faces (a narrow space before AM and PM).
std::string twelve_hour(int hour, std::string_view minutes) {
  // Midnight and noon both leave 0 after the modulo and are written as 12: hour 0 gives "12 AM",
  // 12 gives "12 PM" and 13 gives "1 PM". `minutes` brings its own colon, or is empty for a bare
  // hour.
  return fmt::format("{}{}\u202f{}", hour % 12 == 0 ? 12 : hour % 12, minutes, hour < 12 ? "AM" : "PM");
}

std::string twelve_hour_time(int hour, int minute) {
  return twelve_hour(hour, fmt::format(":{:02}", minute));
}

const Writing& us_twelve_hour() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const Writing writing{"9:41",
                               "AM",
                               "Wednesday, October 14",
                               twelve_hour_time,
                               [](int hour) { return twelve_hour(hour, ""); },
                               {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}};
  return writing;
}

const Writing& german() {
  // The period is empty because this clock counts to 24; hours are padded, so 9 becomes "09 Uhr".
  static const Writing writing{"09:41",
                               "",
                               "Mittwoch, 14. Oktober",
                               [](int hour, int minute) { return fmt::format("{:02}:{:02}", hour, minute); },
                               [](int hour) { return fmt::format("{:02} Uhr", hour); },
                               {"So.", "Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa."}};
  return writing;
}

// "HH:MM" written as `writing` writes a time; anything else (an all-day event's "") stays.
std::string rewritten_time(const json& value, const Writing& writing) {
  // A null or any other non-string value counts as "", so its label becomes an empty string.
  const std::string text = value.is_string() ? value.get<std::string>() : "";
  // Just the length and the colon are tested. Both halves must be numbers, since std::stoi throws
  // on text that doesn't start with one.
  if (text.size() != 5 || text[2] != ':') return text;
  return writing.time(std::stoi(text.substr(0, 2)), std::stoi(text.substr(3, 2)));
}

// The short weekday name of a "YYYY-MM-DD" day.
std::string short_day(const std::string& day, const Writing& writing) {
  using namespace std::chrono;
  // The `day` parameter hides the chrono type of the same name, hence the full qualification
  // below.
  const year_month_day date{year{std::stoi(day.substr(0, 4))},
                            month{static_cast<unsigned>(std::stoi(day.substr(5, 2)))},
                            std::chrono::day{static_cast<unsigned>(std::stoi(day.substr(8, 2)))}};
  // c_encoding() counts from Sunday as 0, which is why short_days starts there: a Wednesday is 3,
  // "Wed" or "Mi.".
  return writing.short_days[weekday{sys_days{date}}.c_encoding()];
}

void write_times(json& context, const Writing& writing) {
  context["clock"] = writing.clock;
  context["clock_period"] = writing.clock_period;
  context["date"] = writing.date;
  json& data = context["data"];
  // The raw start and end stay as they are and the labels go beside them, so events can be
  // relabelled again.
  auto relabel_event = [&](json& event) {
    event["start_label"] = rewritten_time(event["start"], writing);
    event["end_label"] = rewritten_time(event["end"], writing);
  };
  for (json& event : data["calendar"]["today"]) relabel_event(event);
  for (json& day : data["calendar"]["days"]) {
    day["label"] = short_day(day["day"].get<std::string>(), writing);
    for (json& event : day["events"]) relabel_event(event);
  }
  for (json& item : data["reminders"]["items"])
    item["due_time_label"] = rewritten_time(item["due_time"], writing);
  // On a context without weather, operator[] would create the member, and faces that test for
  // weather would then find it.
  json& weather = data["weather"];
  // This time has no separate label, so the raw value itself is replaced.
  weather["updated"] = rewritten_time(weather["updated"], writing);
  for (json& hour : weather["hourly"]) {
    // "Now" stays as a word; other entries are rebuilt from the numeric hour, so 15 becomes "3 PM"
    // or "15 Uhr".
    if (hour["time"] != "Now") hour["time"] = writing.hour(hour["hour"].get<int>());
  }
  for (json& day : weather["daily"]) {
    if (day["day"] != "Today") day["day"] = short_day(day["date"].get<std::string>(), writing);
  }
}

void make_twelve_hour(json& context) { write_times(context, us_twelve_hour()); }

void make_busy(json& context) {
  // Four copies of the sessions; the second and the fourth carry texts too long for any card.
  const json sample_sessions = context["sessions"];
  json sessions = json::array();
  for (int copy = 0; copy < 4; ++copy) {
    // Taken by value, so a session can be changed and moved away while the sample list stays whole
    // for the next copy.
    for (json session : sample_sessions) {
      if (copy % 2 == 1) {
        session["project"] = LONG_PROJECT;
        session["title"] = LONG_TITLE;
        session["host"] = LONG_HOST;
      }
      sessions.push_back(std::move(session));
    }
  }
  context["sessions"] = std::move(sessions);
  // These counts are fixed numbers, not worked out from the list above; a change to the copies
  // needs a look here too.
  context["needs_you"] = 4;
  context["working"] = 8;

  json& calendar = context["data"]["calendar"];
  // One list serves both places, so today's events and those of the first day agree.
  const json today = repeated(calendar["today"], 3);
  calendar["today"] = today;
  calendar["days"][0]["events"] = today;

  json& reminders = context["data"]["reminders"];
  reminders["items"] = repeated(reminders["items"], 6);
  // The long day and month names of a German desktop.
  write_times(context, german());
}

void clear_sessions(json& context) {
  // The list and both counts are reset together, so a face never sees a count without sessions.
  context["sessions"] = json::array();
  context["needs_you"] = 0;
  context["working"] = 0;
}

void make_empty(json& context) {
  clear_sessions(context);
  json& data = context["data"];
  json& calendar = data["calendar"];
  calendar["today"] = json::array();
  // The days themselves stay, each with an empty list, so a face still has a week to lay out.
  for (json& day : calendar["days"]) day["events"] = json::array();
  data["reminders"]["items"] = json::array();
  // Makes this situation a night one, which the brightness check's test relies on.
  data["sun"]["is_day"] = false;
  // Removed rather than emptied, so a template's test for data.weather is false.
  data.erase("weather");
}

void make_not_set_up(json& context) {
  // Images and data become empty objects, not null, so a lookup in them finds a missing member.
  context["images"] = json::object();
  clear_sessions(context);
  context["data"] = json::object();
}

}  // namespace

json situation_context(std::string_view name) {
  json context = sample_context();
  // The branch is empty because the sample is already this situation; without it the name would
  // reach the abort below.
  if (name == "full") {
  } else if (name == "twelve_hour") {
    make_twelve_hour(context);
  } else if (name == "busy") {
    make_busy(context);
  } else if (name == "empty") {
    make_empty(context);
  } else if (name == "not_set_up") {
    make_not_set_up(context);
  } else {
    fmt::print(stderr, "no state {}\n", name);
    std::abort();
  }
  return context;
}

}  // namespace kirova::check
