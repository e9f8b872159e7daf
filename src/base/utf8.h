// UTF-8 validation with a description of the first fault, for texts that arrive from peers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kirova::base {

// Nothing for valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF); otherwise what
// is wrong and where, e.g. "invalid byte 0xFF at offset 3".
std::optional<std::string> utf8_fault(std::string_view bytes);

inline bool is_utf8(std::string_view bytes) { return !utf8_fault(bytes); }

}  // namespace kirova::base
