// Quoting words for a POSIX shell and showing outside text in messages, for the remote host code.
#pragma once

#include <string>
#include <string_view>

namespace kirova::sessions::remote {

// The word between single quotes, each single quote inside written as '\''; an empty word becomes ''.
std::string shell_quote(std::string_view word);

// The text in double quotes with quotes, backslashes and control characters escaped, as messages show
// names that came from outside.
std::string debug_quote(std::string_view text);

}  // namespace kirova::sessions::remote
