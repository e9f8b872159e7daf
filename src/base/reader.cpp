// The buffered reader: large counts bypass the buffer, so a big body is not copied twice.
#include "base/reader.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kirova::base {

BufferedReader::BufferedReader(Source source, std::size_t capacity)
    : source_(std::move(source)), buffer_(capacity) {}

Result<bool> BufferedReader::fill() {
  const std::size_t got = KIROVA_TRY(source_(buffer_.data(), buffer_.size()));
  start_ = 0;
  end_ = got;
  return got > 0;
}

Result<std::string> BufferedReader::read_line(std::size_t limit) {
  std::string line;
  while (line.size() < limit) {
    if (start_ == end_ && !KIROVA_TRY(fill())) break;
    const char* begin = buffer_.data() + start_;
    const std::size_t available = std::min(end_ - start_, limit - line.size());
    const void* newline = std::memchr(begin, '\n', available);
    const std::size_t take = newline ? static_cast<const char*>(newline) - begin + 1 : available;
    line.append(begin, take);
    start_ += take;
    if (newline) break;
  }
  return line;
}

Result<std::string> BufferedReader::read_bytes(std::size_t count) {
  std::string bytes;
  const std::size_t buffered = std::min(end_ - start_, count);
  bytes.append(buffer_.data() + start_, buffered);
  start_ += buffered;
  while (bytes.size() < count) {
    const std::size_t left = count - bytes.size();
    if (left >= buffer_.size()) {
      const std::size_t old = bytes.size();
      bytes.resize(old + std::min<std::size_t>(left, 1 << 20));
      const std::size_t got = KIROVA_TRY(source_(bytes.data() + old, bytes.size() - old));
      bytes.resize(old + got);
      if (got == 0) break;
      continue;
    }
    if (!KIROVA_TRY(fill())) break;
    const std::size_t take = std::min(end_, left);
    bytes.append(buffer_.data(), take);
    start_ = take;
  }
  return bytes;
}

BufferedReader::Source fd_source(int fd) {
  return [fd](char* buffer, std::size_t size) -> Result<std::size_t> {
    while (true) {
      const ssize_t got = ::recv(fd, buffer, size, 0);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return fail(errno_error(errno));
    }
  };
}

}  // namespace kirova::base
