// Reading a record's "timestamp" (such as 2024-02-29T12:30:15.5Z) into seconds since the epoch.
#include "sessions/record_time.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "sessions/state.h"
#include "sessions/tool_line.h"

namespace kirova::sessions {
namespace {

std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(at, start);
    pieces.push_back(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_f64(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Days from 1970-01-01 in the proleptic Gregorian calendar; out-of-range months and days enter the sum as
// they are. Done in floating point so absurd years give an odd time rather than an integer overflow.
double days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  const double y = static_cast<double>(year) - (month <= 2 ? 1 : 0);
  const double m = static_cast<double>(month);
  const double era = std::floor(y / 400);
  const double yoe = y - era * 400;
  const double mp = month > 2 ? m - 3 : m + 9;
  const double doy = std::trunc((153 * mp + 2) / 5) + static_cast<double>(day) - 1;
  const double doe = yoe * 365 + std::floor(yoe / 4) - std::floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

// A record without a readable stamp takes its file's time in the view: stamping it with the clock at
// each read would make an old file look new every time it is read again.
constexpr double UNKNOWN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

double record_time(const nlohmann::json& record) {
  const std::string* stamp = string_member(record, "timestamp");
  if (!stamp) return UNKNOWN;
  std::string_view text = *stamp;
  while (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  const std::size_t t = text.find('T');
  if (t == std::string_view::npos) return UNKNOWN;
  const std::vector<std::string_view> date = split(text.substr(0, t), '-');
  const std::vector<std::string_view> clock = split(text.substr(t + 1), ':');
  if (date.size() < 3 || clock.size() < 3) return UNKNOWN;
  const auto year = parse_i64(date[0]), month = parse_i64(date[1]), day = parse_i64(date[2]);
  const auto hour = parse_i64(clock[0]), minute = parse_i64(clock[1]);
  const auto seconds = parse_f64(clock[2]);
  if (!year || !month || !day || !hour || !minute || !seconds) return UNKNOWN;
  return days_from_civil(*year, *month, *day) * 86400 + static_cast<double>(*hour) * 3600 +
         static_cast<double>(*minute) * 60 + *seconds;
}

}  // namespace kirova::sessions
