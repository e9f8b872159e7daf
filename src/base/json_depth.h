// How deep a JSON text nests, read from its bytes before any value is built: JSON readers, copies and
// printers recurse once per level, so outside input is turned away when it nests too deep.
#pragma once

#include <cstddef>
#include <string_view>

namespace kirova::base {

// Whether the arrays and objects of `text` open more than `limit` levels deep, stopping as soon as they do.
// Brackets inside strings (escapes skipped) don't count; for a text that isn't JSON the answer only has to
// be safe for the reader that gets it next.
bool nests_deeper_than(std::string_view text, std::size_t limit);

}  // namespace kirova::base
