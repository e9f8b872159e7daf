// Which live data a face will really use under its saved settings (calendars, reminders, weather), and
// asking for calendar or reminders access when the user selects a face that declares them.
#pragma once

#include <qcoro/qcorotask.h>

#include <vector>

#include "models/faces.h"

namespace kirova::models {

class CalendarFeed;

// A set of kinds of live data, as bits.
struct FaceData {
  unsigned raw_value = 0;

  static const FaceData calendar;
  static const FaceData reminders;
  static const FaceData weather;

  static FaceData of(const std::vector<FaceData>& members);
  bool contains(FaceData other) const { return (raw_value & other.raw_value) == other.raw_value; }
  bool empty() const { return raw_value == 0; }
  FaceData operator|(FaceData other) const { return {raw_value | other.raw_value}; }
  FaceData operator&(FaceData other) const { return {raw_value & other.raw_value}; }
  FaceData operator-(FaceData other) const { return {raw_value & ~other.raw_value}; }
  bool operator==(const FaceData&) const = default;
};

inline constexpr FaceData FaceData::calendar{1};
inline constexpr FaceData FaceData::reminders{2};
inline constexpr FaceData FaceData::weather{4};

// One member per recognised key of the face's data list, in that order (twice for a key listed twice).
std::vector<FaceData> declared_data(const Face& face);
// The declared kinds that the face's toggles ("show_calendar", …) leave on under the saved settings.
FaceData needed_data(const Face& face, const FaceSettings& settings);
// The declared list kept to the needed kinds, in order: one settings section per entry.
std::vector<FaceData> data_needed(const Face& face, const FaceSettings& settings);
// Whether an "appearance" option set to "auto" follows the sun on a face that gets no weather.
bool auto_appearance_lacks_weather(const FaceOption& option, const Face& face, const FaceSettings& settings);
// Asks for calendar, then reminders access when the face declares them and the user was never asked.
QCoro::Task<> request_data_access(CalendarFeed* calendar, Face face);

}  // namespace kirova::models
