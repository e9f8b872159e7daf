// The shell script a host link feeds to the remote `sh -s`: it finds the agents' transcripts under the remote
// home folder and sends what each gained, ending every pass with a heartbeat.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sessions/state.h"

namespace kirova::sessions::remote {

inline constexpr std::string_view HELLO = "KIROVA 1";

// One line per adapter: id, depth (0 for any), dated flag, folder relative to the home folder.
std::string roots_text(const std::vector<const AgentAdapter*>& adapters);

// One "path<TAB>offset" line per followed file; paths holding a TAB or a line feed are left out.
std::string seen_text(const std::vector<std::pair<std::string, std::uint64_t>>& files);

// The template with every placeholder filled in for one connection.
std::string fill_script(std::chrono::nanoseconds window, std::string_view roots, std::string_view seen);

// The shell function `utc_day` alone, for testing its arithmetic.
std::string_view utc_day_function();

}  // namespace kirova::sessions::remote
