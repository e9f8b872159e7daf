// Which sessions faces see: those of the chosen agents active within a window of hours.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace kirova::sessions {

inline constexpr double MAX_HOURS = 8760;

struct SessionFilter {
  double hours = 24;
  // nullopt: every agent, also ones added later; empty: none.
  std::optional<std::vector<std::string>> agents;

  base::Result<void> check() const;
  // hours clamped to 0..MAX_HOURS, as a duration.
  std::chrono::nanoseconds window() const;
  bool lets_through(std::string_view agent_id) const;

  bool operator==(const SessionFilter&) const = default;
};

// A number in its shortest decimal form without an exponent: "8760", "9000.5", "NaN", "inf", "-inf".
std::string shortest_number(double number);

}  // namespace kirova::sessions
