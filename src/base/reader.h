// Buffered reading from a socket or any other byte source: lines within a byte limit and exact
// counts, as the face tools server reads HTTP requests and socket sessions.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

namespace kirova::base {

class BufferedReader {
 public:
  // Reads at most `size` bytes into `buffer`; 0 means the stream has ended.
  using Source = std::function<Result<std::size_t>(char* buffer, std::size_t size)>;

  explicit BufferedReader(Source source, std::size_t capacity = 8192);

  // The bytes up to and including the next line feed, reading no more than `limit` bytes: a line
  // without its line feed comes back only at the end of the stream or when the limit cut it off.
  // Empty at the end of the stream.
  Result<std::string> read_line(std::size_t limit);

  // Exactly `count` bytes, or fewer when the stream ends first.
  Result<std::string> read_bytes(std::size_t count);

 private:
  Result<bool> fill();  // false at the end of the stream

  Source source_;
  std::vector<char> buffer_;
  std::size_t start_ = 0, end_ = 0;
};

// recv(2) on a descriptor, retrying when interrupted.
BufferedReader::Source fd_source(int fd);

}  // namespace kirova::base
