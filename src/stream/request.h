// Reading one HTTP request head with bounds, and the pieces of it the server uses.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/log.h"
#include "base/utf8.h"

namespace kirova::stream {

// How much of a request head a client may send, and for how long, before the connection is dropped.
struct HeadLimits {
  std::size_t max_line_bytes = 8192;
  std::size_t max_lines = 100;  // the request line and the header lines
  std::chrono::milliseconds time_limit{10'000};
};

struct RequestHead {
  std::string method;  // empty when the request line has no token
  std::string target;  // the whole request target, query included
};

// Reads the request line and then header lines until one of at most 2 bytes (the empty line, or the end
// of the stream); only the request line is kept. Fails on a read error, a line that is not UTF-8, or a
// head over the limits.
base::Result<RequestHead> read_request_head(int fd, const HeadLimits& limits);

// The request target up to its first "?".
std::string_view route_of(std::string_view target);

// The head's lines are checked with the core's one validator.
using base::is_utf8;

// Request targets are logged escaped with the core's one log escaper.
using base::escape_for_log;

}  // namespace kirova::stream
