// The locale's patterns and names from ICU: the pattern generator's best patterns, its default hour
// cycle, and the Gregorian date-format symbols in format and stand-alone forms.
#include "models/locale/locale_format.h"

#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace kirova::models {
namespace {

// Digits stay Latin whatever the locale's own numbering system, as the faces draw them.
icu::Locale icu_locale(const Locale& locale) {
  icu::Locale icu(locale.id.c_str());
  UErrorCode status = U_ZERO_ERROR;
  icu.setKeywordValue("numbers", "latn", status);
  return icu;
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// ICU's lists of weekdays start with an empty entry, so that index 1 is Sunday.
std::vector<std::string> names(const icu::UnicodeString* list, int32_t count, int32_t first) {
  std::vector<std::string> out;
  for (int32_t i = first; i < count; ++i) out.push_back(utf8(list[i]));
  return out;
}

}  // namespace

bool is_twelve_hour(HourCycle cycle) {
  return cycle == HourCycle::zero_to_eleven || cycle == HourCycle::one_to_twelve;
}

HourCycle Locale::hour_cycle() const {
  if (user_hour_cycle) return *user_hour_cycle;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(icu_locale(*this), status));
  if (U_FAILURE(status)) return HourCycle::zero_to_twenty_three;
  switch (generator->getDefaultHourCycle(status)) {
    case UDAT_HOUR_CYCLE_11:
      return HourCycle::zero_to_eleven;
    case UDAT_HOUR_CYCLE_12:
      return HourCycle::one_to_twelve;
    case UDAT_HOUR_CYCLE_24:
      return HourCycle::one_to_twenty_four;
    default:
      return HourCycle::zero_to_twenty_three;
  }
}

std::optional<std::string> best_pattern(std::string_view skeleton, const Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(icu_locale(locale), status));
  if (U_FAILURE(status)) return std::nullopt;
  const auto pattern = generator->getBestPattern(
      icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(), static_cast<int32_t>(skeleton.size()))),
      status);
  if (U_FAILURE(status) || pattern.isEmpty()) return std::nullopt;
  return utf8(pattern);
}

std::string time_pattern(std::string_view skeleton, const Locale& locale,
                         std::optional<HourCycle> hour_cycle) {
  const bool twelve = is_twelve_hour(hour_cycle ? *hour_cycle : locale.hour_cycle());
  if (auto pattern = best_pattern(skeleton, locale)) {
    if (auto style = hour_style(*pattern); style && *style == twelve) return *pattern;
  }
  std::string explicit_skeleton;
  for (char c : skeleton) explicit_skeleton += c == 'j' ? (twelve ? 'h' : 'H') : c;
  if (twelve) explicit_skeleton += 'a';
  if (auto pattern = best_pattern(explicit_skeleton, locale)) return *pattern;
  return twelve ? "h:mm a" : "HH:mm";
}

std::optional<bool> hour_style(std::string_view pattern) {
  bool quoted = false;
  for (char c : pattern) {
    if (c == '\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (c == 'h' || c == 'K') return true;
    if (c == 'H' || c == 'k') return false;
  }
  return std::nullopt;
}

LocaleFormat LocaleFormat::of(const Locale& locale) {
  LocaleFormat format;
  format.date_pattern = best_pattern("EEEEdMMMM", locale).value_or("EEEE d MMMM");
  format.time_pattern = kirova::models::time_pattern("jmm", locale, std::nullopt);

  UErrorCode status = U_ZERO_ERROR;
  icu::DateFormatSymbols symbols(icu_locale(locale), "gregorian", status);
  if (U_FAILURE(status)) return format;
  using Symbols = icu::DateFormatSymbols;
  int32_t count = 0;
  const auto* list = symbols.getWeekdays(count, Symbols::FORMAT, Symbols::WIDE);
  format.weekdays = names(list, count, 1);
  list = symbols.getMonths(count, Symbols::FORMAT, Symbols::WIDE);
  format.months = names(list, count, 0);
  list = symbols.getWeekdays(count, Symbols::STANDALONE, Symbols::WIDE);
  format.standalone_weekdays = names(list, count, 1);
  list = symbols.getMonths(count, Symbols::STANDALONE, Symbols::WIDE);
  format.standalone_months = names(list, count, 0);
  list = symbols.getAmPmStrings(count);
  if (count >= 2) {
    format.am = utf8(list[0]);
    format.pm = utf8(list[1]);
  }
  return format;
}

}  // namespace kirova::models
