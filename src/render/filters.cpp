// The host filters `ago`, `money` and `kilo`.
#include "render/filters.h"

#include <array>
#include <charconv>
#include <system_error>

#include <fmt/format.h>

namespace kirova::render {

namespace {

// Fixed notation with `decimals` digits, nearest value and ties to even, independent of the locale.
std::string fixed(double value, int decimals) {
  std::array<char, 400> buffer{};  // wide enough for the largest double in fixed notation
  auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "nan";
  return std::string(buffer.data(), end);
}

// The input is converted before the arguments are looked at, so a bad value reports the conversion.
template <class Convert, class Write>
jinja::HostFilter one_value_filter(Convert convert, Write write) {
  return [convert, write](const jinja::Value& input, const jinja::Args& args) -> jinja::Result<jinja::Value> {
    auto value = convert(input);
    if (!value) return std::unexpected(value.error());
    if (auto r = jinja::expect_at_most(args, 0); !r) return std::unexpected(r.error());
    return jinja::Value::from_string(write(*value));
  };
}

}  // namespace

std::string ago_text(std::uint64_t minutes) {
  constexpr std::uint64_t hour = 60, day = 24 * hour, week = 7 * day;
  if (minutes == 0) return "<1m";
  if (minutes < hour) return fmt::format("{}m", minutes);
  // Past two days hours and minutes stop meaning much at a glance: days, then weeks.
  if (minutes < 2 * day) return fmt::format("{}h{:02}m", minutes / hour, minutes % hour);
  if (minutes < 2 * week) return fmt::format("{}d{:02}h", minutes / day, minutes % day / hour);
  return fmt::format("{}w{}d", minutes / week, minutes % week / day);
}

std::string money_text(double amount) { return "$" + fixed(amount, 2); }

std::string kilo_text(double number) { return fixed(number / 1000.0, 0) + "k"; }

void add_filters(jinja::Environment& env) {
  env.add_filter("ago", one_value_filter(jinja::convert_u64, ago_text));
  env.add_filter("money", one_value_filter(jinja::convert_f64, money_text));
  env.add_filter("kilo", one_value_filter(jinja::convert_f64, kilo_text));
}

}  // namespace kirova::render
