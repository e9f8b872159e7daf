// One-line logging to standard error, tagged with the module's part: "[faces] skipped: ...".
#pragma once

#include <string_view>

namespace kirova::base {

// Writes "[tag] line\n" to standard error in one write, so lines of threads never interleave.
void log(std::string_view tag, std::string_view line);

}  // namespace kirova::base
