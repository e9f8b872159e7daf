// How deep a transcript record may nest: copying, comparing and printing a JSON value recurse once per
// level, and records come from outside (local files and remote hosts alike).
#pragma once

#include <cstddef>

namespace kirova::sessions {

// Records (and the tool arguments inside them) nested deeper than this are not parsed. Transcripts nest a
// dozen levels; the limit leaves a recursion over a record a small part of any thread's stack.
inline constexpr std::size_t MAX_RECORD_DEPTH = 256;

}  // namespace kirova::sessions
