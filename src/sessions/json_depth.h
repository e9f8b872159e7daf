// How deep a JSON text nests, read from its bytes before any value is built: copying, comparing and
// printing a JSON value recurse once per level, so a record from outside is refused when it nests too deep.
#pragma once

#include <cstddef>
#include <string_view>

namespace kirova::sessions {

// Records (and the tool arguments inside them) nested deeper than this are not parsed. Transcripts nest a
// dozen levels; the limit leaves a recursion over a record a small part of any thread's stack.
inline constexpr std::size_t MAX_RECORD_DEPTH = 256;

// Whether the arrays and objects of `text` open more than `limit` levels deep. Brackets inside strings
// don't count; for a text that isn't JSON the answer only has to be safe for the parser that reads it next.
bool nests_deeper_than(std::string_view text, std::size_t limit);

}  // namespace kirova::sessions
