// Log lines go out with a single write(2) so concurrent threads cannot split them.
#include "base/log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace kirova::base {

void log(std::string_view tag, std::string_view line) {
  std::string text;
  text.reserve(tag.size() + line.size() + 4);
  text += '[';
  text += tag;
  text += "] ";
  text += line;
  text += '\n';
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report it
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace kirova::base
