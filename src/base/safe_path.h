// The rule for a relative path that may name a file inside a face's folder, shared by the face checker
// and the face tools so both refuse the same paths.
#pragma once

#include <string_view>

namespace kirova::base {

// True when every "/"-separated piece is non-empty, doesn't begin with "." (so no "." or ".."), and holds
// no NUL, no backslash and no control character (below U+0020, or U+007F to U+009F). Text that isn't
// valid UTF-8 is refused too, since its characters can't be told apart.
bool is_safe_path(std::string_view path);

}  // namespace kirova::base
