// Calendars as real programs write them (tests/data/programs: one file in the shape of each, named after
// it), read by the reader and by an independent reading (ical_oracle.py: Python's icalendar and an RFC
// 5545 expansion on dateutil) in two zones over the weeks that hold the series' turns: the same events.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <tuple>

#include "base/testing/peers.h"
#include "calendars/ical_read.h"
#include "models/homedata/testing/wall_clock.h"

namespace kirova::app::calendars {
namespace {

namespace fs = std::filesystem;
using models::testing::at;
using namespace std::chrono_literals;

using Seen = std::tuple<std::string, std::int64_t, std::int64_t, bool>;  // title, start and end ms, all day

// `file` is looked up under the programs folder of the test data. Each week is a year, month and
// day, taken as local midnight in the zone being tested, so the same entry gives a different
// instant in Berlin than in New York.
struct Program {
  const char* file;
  // The first days of the weeks looked at; the last case is a window over all of them.
  std::vector<std::array<int, 3>> weeks;
};

// The weeks may stand in any order, since the test finds the earliest and latest itself. Each one
// must hold at least one event in both zones, or the check against an empty reading fails.
const Program programs[] = {
    {"outlook-all-day-series.ics", {{2020, 4, 13}, {2020, 4, 27}, {2020, 4, 6}}},
    {"davx5-extra-dates.ics", {{2026, 3, 23}, {2026, 3, 30}, {2026, 3, 9}}},
    {"zimbra-periods.ics", {{2026, 3, 2}, {2026, 3, 9}}},
    {"khal-all-day-dates.ics", {{2026, 3, 16}, {2026, 3, 23}, {2026, 3, 30}}},
    {"short-zone-block.ics", {{2023, 1, 9}, {2023, 7, 3}, {2019, 4, 8}}},
    {"google-versions.ics", {{2026, 3, 2}, {2026, 3, 16}}},
    {"apple-this-and-future.ics", {{2026, 3, 9}, {2026, 3, 16}, {2026, 4, 13}}},
    {"feed-concatenated.ics", {{2026, 3, 9}, {2026, 3, 16}}},
};

// Binary mode keeps the file's line endings as they are. A file that can't be opened gives an
// empty text, not an error.
std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Sorted, as `theirs` is, so the comparison doesn't depend on the order in which either side finds
// events.
std::vector<Seen> ours(const fs::path& file, const models::Calendar& local, models::DateTime from,
                       models::DateTime to) {
  std::vector<CalendarEvent> events;
  read_events(text_of(file), "list", from, to, local, events);
  std::vector<Seen> seen;
  for (const auto& e : events)
    seen.emplace_back(e.title, e.start.time_since_epoch().count(), e.end.time_since_epoch().count(),
                      e.is_all_day);
  std::sort(seen.begin(), seen.end());
  return seen;
}

// Runs the Python script on the same file, zone and window, with the bounds as whole Unix seconds.
// Empty when the script can't be started or exits with an error, which keeps a failed reading
// apart from one that found no events.
std::optional<std::vector<Seen>> theirs(const fs::path& file, const std::string& zone, models::DateTime from,
                                        models::DateTime to) {
  const auto seconds = [](models::DateTime t) {
    return std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  };
  const std::string command = "/usr/bin/python3 '" + std::string(KIROVA_SOURCE_DIR) +
                              "/app/calendars/tests/ical_oracle.py' '" + file.string() + "' " + zone + " " +
                              std::to_string(seconds(from)) + " " + std::to_string(seconds(to));
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  char buffer[4096];
  // `fread` adds no terminator, so just the bytes it got are appended. The output is read to its
  // end before `pclose`, which waits for the script to exit.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  if (::pclose(pipe) != 0) return std::nullopt;
  std::vector<Seen> seen;
  // Each entry is an array in the order of `Seen`: title, start and end in milliseconds, all day.
  for (const auto& e : nlohmann::json::parse(output))
    seen.emplace_back(e[0].get<std::string>(), e[1].get<std::int64_t>(), e[2].get<std::int64_t>(),
                      e[3].get<bool>());
  std::sort(seen.begin(), seen.end());
  return seen;
}

std::string said(const std::vector<Seen>& seen) {
  std::string text;
  for (const auto& [title, start, end, all_day] : seen)
    text += "  " + title + " " + std::to_string(start) + ".." + std::to_string(end) +
            (all_day ? " (day)" : "") + "\n";
  return text;
}

TEST(IcalPrograms, EachProgramsFileReadsAsAnIndependentReadingHasIt) {
  // Importing both libraries first tells a computer without them apart from a reading that fails.
  if (::system("/usr/bin/python3 -c 'import icalendar, dateutil' 2>/dev/null") != 0)
    KIROVA_PEER_MISSING() << "Python's icalendar and dateutil aren't installed";
  for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
    const models::Calendar local{zone, "en_GB", "gregorian"};
    for (const Program& program : programs) {
      const fs::path file = fs::path(KIROVA_TEST_DATA) / "programs" / program.file;
      std::vector<std::pair<models::DateTime, models::DateTime>> windows;
      // 7 * 24h is elapsed time, so a week in which the clocks change doesn't end at local
      // midnight: in Berlin the one from 23 March 2026 ends at 01:00 on the 30th.
      for (const auto& [y, m, d] : program.weeks)
        windows.emplace_back(at(local, y, m, d), at(local, y, m, d) + 7 * 24h);
      // And one window over all of the weeks, which ends where the last begins.
      const auto [first, last] = std::minmax_element(windows.begin(), windows.end());
      // Pairs compare by their start first, so this runs to the end of the latest week: for weeks
      // of 13, 27 and 6 April 2020, from 6 April to 4 May.
      windows.emplace_back(first->first, last->second);
      for (const auto& [from, to] : windows) {
        SCOPED_TRACE(
            std::string(program.file) + " in " + zone + " from " +
            std::to_string(std::chrono::floor<std::chrono::seconds>(from).time_since_epoch().count()));
        const auto expected = theirs(file, zone, from, to);
        // Stops the test here, because the lines below dereference `expected`.
        ASSERT_TRUE(expected) << "the independent reading failed";
        const auto found = ours(file, local, from, to);
        // Without this, two empty readings would agree and the case would prove nothing.
        EXPECT_FALSE(expected->empty());
        EXPECT_EQ(found, *expected) << "ours:\n" << said(found) << "theirs:\n" << said(*expected);
      }
    }
  }
}

}  // namespace
}  // namespace kirova::app::calendars
