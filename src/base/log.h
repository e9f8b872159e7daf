// One-line logging to standard error, tagged with the module's part: "[faces] skipped: ...".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kirova::base {

// Control characters and backslashes written as \xNN (C1 controls as \u{NN}), so a peer's text can
// never break or recolour a log line.
std::string escape_for_log(std::string_view text);

// How much of a peer's text an error or log line quotes.
inline constexpr std::size_t kPeerTextBytes = 64;

// A peer's text as error and log lines quote it: its first `max_bytes` (never cutting a character),
// "…" when there was more, escaped as escape_for_log does.
std::string peer_text(std::string_view text, std::size_t max_bytes = kPeerTextBytes);

// Writes "[tag] line\n" to standard error in one write, so lines of threads never interleave.
void log(std::string_view tag, std::string_view line);

}  // namespace kirova::base
