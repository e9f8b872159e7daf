// The one text form of every face data document: compact JSON with snake_case keys sorted at every
// depth (the JSON object's own key order), "/" written plainly, and an absent due interval left out.
#include "models/homedata/documents.h"
#include "models/json_read.h"

namespace kirova::models {
namespace {

using internal::Json;

Json to_json(const CalendarJSON::Event& event);
Json to_json(const CalendarJSON::Day& day);
Json to_json(const RemindersJSON::Item& item);
Json to_json(const WeatherJSON::Hour& hour);
Json to_json(const WeatherJSON::Day& day);

template <class T>
Json array_of(const std::vector<T>& values) {
  Json array = Json::array();
  for (const auto& value : values) array.push_back(to_json(value));
  return array;
}

Json to_json(const CalendarJSON::Event& event) {
  return {{"title", event.title},
          {"start", event.start},
          {"end", event.end},
          {"start_label", event.start_label},
          {"end_label", event.end_label},
          {"all_day", event.all_day},
          {"calendar", event.calendar},
          {"color", event.color},
          {"location", event.location}};
}

Json to_json(const CalendarJSON::Day& day) {
  return {{"label", day.label},
          {"date", day.date},
          {"day", day.day},
          {"is_today", day.is_today},
          {"events", array_of(day.events)}};
}

Json to_json(const RemindersJSON::Item& item) {
  Json json = {{"title", item.title},
               {"due", item.due},
               {"due_date", item.due_date},
               {"due_time", item.due_time},
               {"due_time_label", item.due_time_label},
               {"overdue", item.overdue},
               {"list", item.list},
               {"color", item.color}};
  if (item.due_in) json["due_in"] = *item.due_in;
  return json;
}

Json to_json(const WeatherJSON::Hour& hour) {
  return {{"time", hour.time}, {"hour", hour.hour}, {"symbol", hour.symbol}, {"temp", hour.temp}};
}

Json to_json(const WeatherJSON::Day& day) {
  return {{"day", day.day},   {"date", day.date}, {"symbol", day.symbol},
          {"high", day.high}, {"low", day.low},   {"precip_chance", day.precip_chance}};
}

// nlohmann's object keeps its members sorted by key in byte order, which is the documents' key order.
std::string text_of(const Json& document) {
  try {
    return internal::dump(document);
  } catch (...) {
    return "null";
  }
}

}  // namespace

std::string HomeData::encode(const CalendarJSON& document) {
  return text_of({{"status", std::string(raw_text(document.status))},
                  {"today", array_of(document.today)},
                  {"days", array_of(document.days)}});
}

std::string HomeData::encode(const RemindersJSON& document) {
  return text_of({{"status", std::string(raw_text(document.status))}, {"items", array_of(document.items)}});
}

std::string HomeData::encode(const WeatherJSON& document) {
  return text_of({{"city", document.city},
                  {"temp", document.temp},
                  {"unit", document.unit},
                  {"scale", std::string(raw_text(document.scale))},
                  {"condition", document.condition},
                  {"symbol", document.symbol},
                  {"high", document.high},
                  {"low", document.low},
                  {"precip_chance", document.precip_chance},
                  {"hourly", array_of(document.hourly)},
                  {"daily", array_of(document.daily)},
                  {"updated", document.updated},
                  {"source", document.source}});
}

std::string HomeData::encode(const SunJSON& document) {
  return text_of({{"is_day", document.is_day}, {"sunrise", document.sunrise}, {"sunset", document.sunset}});
}

std::string_view raw_text(Access access) {
  switch (access) {
    case Access::granted:
      return "granted";
    case Access::denied:
      return "denied";
    case Access::restricted:
      return "restricted";
    case Access::not_determined:
      return "not_determined";
  }
  return "not_determined";
}

std::optional<Access> access_from_text(std::string_view text) {
  for (auto access : {Access::granted, Access::denied, Access::restricted, Access::not_determined})
    if (raw_text(access) == text) return access;
  return std::nullopt;
}

}  // namespace kirova::models
