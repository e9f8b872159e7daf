// The date and time texts of the face data documents: 24-hour clocks and day keys from calendar fields,
// and locale-written dates from templates through one process-wide cache of ICU formatters.
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "models/homedata/documents.h"

namespace kirova::models {
namespace {

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string best_pattern(std::string_view date_template, const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return std::string(date_template);
  const auto pattern = generator->getBestPattern(
      icu::UnicodeString::fromUTF8(icu::StringPiece(date_template.data(), date_template.size())), status);
  if (U_FAILURE(status) || pattern.isEmpty()) return std::string(date_template);
  return utf8(pattern);
}

struct FormatterCache {
  std::mutex lock;
  // Keyed by template, locale, zone and calendar system: everything the formatter is made from, so a
  // template is resolved to its pattern (a costly pattern generator) only when its formatter is made.
  std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> formatters;
};

FormatterCache& formatter_cache() {
  static FormatterCache cache;
  return cache;
}

// A template with "j" is written as the clock is: the user's hour cycle where they chose one, else the
// locale's own.
std::unique_ptr<icu::SimpleDateFormat> make_formatter(std::string_view date_template,
                                                      const icu::Locale& locale, const Calendar& calendar) {
  auto cal = calendar.make();
  if (!cal) return nullptr;
  // Digits are always 0 to 9, whatever the locale's own numbering system.
  icu::Locale latin = locale;
  UErrorCode status = U_ZERO_ERROR;
  latin.setKeywordValue("numbers", "latn", status);
  latin.setKeywordValue("calendar", calendar.system.c_str(), status);
  const bool hour_of_clock = date_template.find('j') != std::string_view::npos;
  const std::string pattern =
      hour_of_clock ? time_pattern(date_template, Locale{locale.getName(), calendar.hour_cycle}, std::nullopt)
                    : best_pattern(date_template, latin);
  status = U_ZERO_ERROR;
  auto formatter =
      std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), latin, status);
  if (U_FAILURE(status)) return nullptr;
  formatter->adoptCalendar(cal.release());
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.time_zone)));
  formatter->setTimeZone(*zone);
  return formatter;
}

}  // namespace

std::string HomeData::format(DateTime date, std::string_view date_template, const Calendar& calendar) {
  const icu::Locale locale = calendar.resolved_locale();
  const std::string cycle = calendar.hour_cycle ? std::to_string(static_cast<int>(*calendar.hour_cycle)) : "";
  const std::string key = std::string(date_template) + "|" + locale.getName() + "|" + calendar.time_zone +
                          "|" + calendar.system + "|" + cycle;

  auto& cache = formatter_cache();
  std::lock_guard guard(cache.lock);
  auto found = cache.formatters.find(key);
  if (found == cache.formatters.end()) {
    auto formatter = make_formatter(date_template, locale, calendar);
    if (!formatter) return "";
    found = cache.formatters.emplace(key, std::move(formatter)).first;
  }
  icu::UnicodeString text;
  found->second->format(static_cast<UDate>(date.time_since_epoch().count()), text);
  return utf8(text);
}

std::string HomeData::clock(DateTime date, const Calendar& calendar) {
  const auto parts = calendar.parts(date);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", parts.hour, parts.minute);
  return text;
}

std::string HomeData::short_weekday(DateTime date, const Calendar& calendar) {
  return calendar.short_weekday_symbol(calendar.parts(date).weekday);
}

std::string day_key(DateTime date, const Calendar& calendar) {
  const auto parts = calendar.parts(date);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.year, parts.month, parts.day);
  return text;
}

}  // namespace kirova::models
