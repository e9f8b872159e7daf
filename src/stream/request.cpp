// The request head: a buffered line reader whose every read waits only until the head's deadline.
#include "stream/request.h"

#include <fmt/format.h>

#include "base/deadline_reader.h"
#include "base/reader.h"

namespace kirova::stream {
namespace {

using Clock = std::chrono::steady_clock;

// The head's lines, each up to and including its line feed, or what is left before the end of the stream.
class LineReader {
 public:
  LineReader(int fd, Clock::time_point deadline)
      : socket_(fd, deadline, base::Error("the request head did not arrive in time")),
        lines_(socket_.source()) {}

  base::Result<std::string> read_line(std::size_t max_bytes) {
    std::string line = KIROVA_TRY(lines_.read_line(max_bytes + 1));
    if (line.size() > max_bytes) {
      return base::fail(fmt::format("a line of the request head is over {} bytes", max_bytes));
    }
    return line;
  }

 private:
  base::DeadlineReader socket_;  // before lines_, which reads through it
  base::BufferedReader lines_;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view next_token(std::string_view& text) {
  std::size_t begin = 0;
  while (begin < text.size() && is_space(text[begin])) ++begin;
  std::size_t end = begin;
  while (end < text.size() && !is_space(text[end])) ++end;
  std::string_view token = text.substr(begin, end - begin);
  text.remove_prefix(end);
  return token;
}

}  // namespace

base::Result<RequestHead> read_request_head(int fd, const HeadLimits& limits) {
  LineReader reader(fd, Clock::now() + limits.time_limit);
  const std::string request_line = KIROVA_TRY(reader.read_line(limits.max_line_bytes));
  if (!is_utf8(request_line)) return base::fail("the request line is not UTF-8 text");
  for (std::size_t lines = 1;; ++lines) {
    if (lines >= limits.max_lines) {
      return base::fail(fmt::format("the request head has more than {} lines", limits.max_lines));
    }
    const std::string line = KIROVA_TRY(reader.read_line(limits.max_line_bytes));
    if (!is_utf8(line)) return base::fail("a header line is not UTF-8 text");
    if (line.size() <= 2) break;
  }
  std::string_view rest = request_line;
  RequestHead head;
  head.method = next_token(rest);
  head.target = next_token(rest);
  return head;
}

std::string_view route_of(std::string_view target) { return target.substr(0, target.find('?')); }

}  // namespace kirova::stream
