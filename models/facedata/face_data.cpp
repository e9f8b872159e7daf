// The face data rules: declared keys, the toggles that switch a kind off, the automatic appearance's
// need for the sun times, and the access requests on selection.
#include "models/facedata/face_data.h"

#include <QPointer>
#include <algorithm>
#include <string_view>

#include "models/homedata/calendar_feed.h"

namespace kirova::models {
namespace {

struct Row {
  FaceData member;
  std::string_view key;
  std::string_view toggle;
};

// Also the order in which the toggles are examined.
constexpr Row rows[] = {
    {FaceData::calendar, "calendar", "show_calendar"},
    {FaceData::reminders, "reminders", "show_reminders"},
    {FaceData::weather, "weather", "show_weather"},
};

}  // namespace

FaceData FaceData::of(const std::vector<FaceData>& members) {
  FaceData all;
  for (auto member : members) all = all | member;
  return all;
}

std::vector<FaceData> declared_data(const Face& face) {
  std::vector<FaceData> declared;
  for (const auto& key : face.data) {
    auto row = std::find_if(std::begin(rows), std::end(rows), [&](const Row& r) { return r.key == key; });
    if (row != std::end(rows)) declared.push_back(row->member);
  }
  return declared;
}

FaceData needed_data(const Face& face, const FaceSettings& settings) {
  auto needed = FaceData::of(declared_data(face));
  const FaceStyle* style = face.style(settings);
  const auto shown = face.showing(settings).options;
  for (const auto& row : rows) {
    if (!needed.contains(row.member)) continue;
    auto option = std::find_if(face.options.begin(), face.options.end(), [&](const FaceOption& o) {
      return o.id == row.toggle && o.kind == FaceOption::Kind::toggle;
    });
    if (option == face.options.end()) continue;
    if (!face.applies(*option, style)) {
      needed = needed - row.member;
      continue;
    }
    auto value = shown.find(option->id);
    if ((value != shown.end() ? value->second : option->default_value) != "true")
      needed = needed - row.member;
  }
  return needed;
}

std::vector<FaceData> data_needed(const Face& face, const FaceSettings& settings) {
  const auto needed = needed_data(face, settings);
  auto list = declared_data(face);
  std::erase_if(list, [&](FaceData member) { return !needed.contains(member); });
  return list;
}

bool auto_appearance_lacks_weather(const FaceOption& option, const Face& face, const FaceSettings& settings) {
  if (option.id != "appearance" || option.kind != FaceOption::Kind::choice) return false;
  if (std::none_of(option.choices.begin(), option.choices.end(),
                   [](const FaceOption::Choice& c) { return c.id == "auto"; }))
    return false;
  if (face.value(option, settings) != "auto") return false;
  return !needed_data(face, settings).contains(FaceData::weather);
}

QCoro::Task<> request_data_access(CalendarFeed* calendar, Face face) {
  QPointer<CalendarFeed> feed(calendar);
  if (!feed) co_return;
  // The toggles play no part: selecting the face is the moment to ask.
  const auto declared = FaceData::of(declared_data(face));
  const std::pair<FaceData, EventKind> kinds[] = {{FaceData::calendar, EventKind::events},
                                                  {FaceData::reminders, EventKind::reminders}};
  for (auto [member, kind] : kinds) {
    if (!feed || !declared.contains(member)) continue;
    if (feed->access(kind) == Access::not_determined) co_await feed->request_access(kind);
  }
}

}  // namespace kirova::models
