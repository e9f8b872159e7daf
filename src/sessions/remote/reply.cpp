// Reading and checking the remote script's replies.
#include "sessions/remote/reply.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "base/utf8.h"
#include "sessions/remote/script.h"
#include "sessions/text.h"

// GCC 12 warns, wrongly, that a variant member may be used uninitialized when a frame is moved into its
// result.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace kirova::sessions::remote {

namespace {

// The first `count` characters of a text (UTF-8 already repaired).
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(text.substr(0, at));
}

std::optional<std::uint64_t> parse_unsigned(std::string_view field) {
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (field.empty() || error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

double parse_mtime(std::string_view field) {
  double value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (field.empty() || error != std::errc() || end != field.data() + field.size()) return 0;
  return value;
}

// A frame's body sent whole after its header line: `number` is its length, at most MAX_LIVE_FILE bytes;
// `header` (the line after its tag) is quoted when the length is not a number, `what` names the body.
base::Result<void> read_counted(BufferedReader& reader, std::string_view number, std::string_view header,
                                std::string_view what, std::string& out) {
  const auto length = parse_unsigned(number);
  if (!length) return base::fail(fmt::format("not a number: {}", first_chars(header, 20)));
  if (*length > MAX_LIVE_FILE) return base::fail(fmt::format("{} of {} bytes", what, *length));
  return reader.read_exact(out, *length);
}

template <class T>
base::Result<std::optional<RemoteFrame>> frame(T value) {
  return std::optional<RemoteFrame>(std::in_place, std::in_place_type<T>, std::move(value));
}

}  // namespace

base::Result<bool> BufferedReader::fill() {
  start_ = 0;
  while (true) {
    const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
    if (got >= 0) {
      end_ = static_cast<std::size_t>(got);
      return got > 0;
    }
    if (errno != EINTR) return base::fail(base::errno_text(errno));
  }
}

base::Result<bool> BufferedReader::read_line(std::string& line, std::size_t limit, LongLine longer) {
  const std::size_t kept = line.size();
  std::size_t taken = 0;
  while (true) {
    if (start_ == end_ && !KIROVA_TRY(fill())) return taken > 0;
    const char* begin = buffer_ + start_;
    const std::size_t available = end_ - start_;
    const void* found = std::memchr(begin, '\n', available);
    const std::size_t count = found ? static_cast<const char*>(found) - begin + 1 : available;
    if (taken <= limit && taken + count > limit) {
      if (longer == LongLine::refuse) return base::fail(fmt::format("a line of more than {} bytes", limit));
      line.resize(kept);
    }
    if (taken + count <= limit) line.append(begin, count);
    taken += count;
    start_ += count;
    if (found) return true;
  }
}

base::Result<void> BufferedReader::read_exact(std::string& out, std::size_t count) {
  const std::size_t take = std::min(count, end_ - start_);
  out.append(buffer_ + start_, take);
  start_ += take;
  count -= take;
  // The rest goes straight into the target, in as few reads as the pipe allows.
  std::size_t done = out.size();
  out.resize(done + count);
  while (count > 0) {
    const ssize_t got = ::read(fd_, out.data() + done, count);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const int error = errno;
      out.resize(done);
      return base::fail(got < 0 ? base::errno_text(error) : std::string("the stream ended inside a frame"));
    }
    done += static_cast<std::size_t>(got);
    count -= static_cast<std::size_t>(got);
  }
  return {};
}

base::Result<std::optional<RemoteFrame>> read_reply(BufferedReader& reader, bool hello_seen) {
  while (true) {
    std::string raw;
    const auto longer = hello_seen ? BufferedReader::LongLine::refuse : BufferedReader::LongLine::drop;
    if (!KIROVA_TRY(reader.read_line(raw, MAX_REPLY_LINE, longer))) return std::nullopt;
    std::string line = base::lossy_utf8(raw);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!hello_seen) {
      if (line == HELLO) return frame(Hello{});
      continue;
    }
    const std::string_view text = line;
    if (text.size() < 2 || (!text.starts_with("H ") && !text.starts_with("D ") && !text.starts_with("L ") &&
                            !text.starts_with("R "))) {
      return base::fail(fmt::format("not a frame: {}", first_chars(text, 80)));
    }
    if (text.starts_with("H ")) return frame(Heartbeat{.more = text == "H 1"});
    if (text.starts_with("L ")) {
      std::string_view number = text.substr(2);
      Live live;
      if (number.ends_with(" ended")) {
        number.remove_suffix(6);
        live.ended = true;
      }
      KIROVA_TRY(read_counted(reader, number, text.substr(2), "live file", live.bytes));
      return frame(std::move(live));
    }
    if (text.starts_with("R ")) {
      Rules rules;
      KIROVA_TRY(read_counted(reader, text.substr(2), text.substr(2), "rules", rules.bytes));
      return frame(std::move(rules));
    }
    std::string_view fields[5];
    std::size_t count = 0;
    std::string_view rest = text.substr(2);
    while (count < 4) {
      const std::size_t space = rest.find(' ');
      if (space == std::string_view::npos) break;
      fields[count++] = rest.substr(0, space);
      rest.remove_prefix(space + 1);
    }
    fields[count++] = rest;
    if (count < 5) return base::fail(fmt::format("short header: {}", first_chars(text, 80)));
    const auto offset = parse_unsigned(fields[1]);
    if (!offset) return base::fail(fmt::format("not a number: {}", first_chars(fields[1], 20)));
    const auto length = parse_unsigned(fields[2]);
    if (!length) return base::fail(fmt::format("not a number: {}", first_chars(fields[2], 20)));
    if (*length > MAX_FRAME) return base::fail(fmt::format("frame of {} bytes", *length));
    Data data{.agent = std::string(fields[0]),
              .offset = *offset,
              .length = *length,
              .mtime = 0,
              .path = std::string(fields[4]),
              .bytes = {}};
    data.bytes.reserve(*length);
    KIROVA_TRY(reader.read_exact(data.bytes, *length));
    data.mtime = parse_mtime(fields[3]);
    return frame(std::move(data));
  }
}

}  // namespace kirova::sessions::remote
