// The sample situations a face is drawn in before it reaches a television: the sample context as it is,
// with a 12-hour clock, on a busy day, on an empty one, and on a Mac where nothing is set up.
#pragma once

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kirova::check {

// The situations' names, in the order the checker draws them; they also name its preview images.
inline constexpr std::array<std::string_view, 5> SITUATIONS = {"full", "twelve_hour", "busy", "empty",
                                                               "not_set_up"};

// A fresh context for the named situation, made from the sample context. Only the names above are ever
// passed: any other is the caller's defect and stops the program with "no state <name>".
nlohmann::json situation_context(std::string_view name);

}  // namespace kirova::check
