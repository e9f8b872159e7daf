// Line splitting and the incremental reading of transcript files.
#include "sessions/lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sessions/lean/shrink.h"

namespace kirova::sessions {

void deliver_line(std::string_view line, const RecordSink& sink) {
  RecordParser parser;
  deliver_line(line, parser, sink);
}

void deliver_line(std::string_view line, RecordParser& parser, const RecordSink& sink) {
  if (const std::optional<nlohmann::json> record = parse_line(line, parser)) sink(*record);
}

std::optional<nlohmann::json> parse_line(std::string_view line, RecordParser& parser) {
  if (line.empty()) return std::nullopt;
  std::string shrunk;
  if (line.size() > lean::MAX_LINE) {
    shrunk = lean::shrink_line(line);
    line = shrunk;
  }
  return parser.parse(line);
}

std::optional<nlohmann::json> parse_line(const lean::LineShrinker& line, RecordParser& parser) {
  // Already shrunk: its strings are cut.
  if (line.line().empty()) return std::nullopt;
  return parser.parse(line.line());
}

std::size_t parse_lines(std::string_view chunk, std::vector<nlohmann::json>& records) {
  const std::size_t last = chunk.rfind('\n');
  if (last == std::string_view::npos) return 0;
  RecordParser parser;
  std::size_t start = 0;
  while (start <= last) {
    const std::size_t end = chunk.find('\n', start);
    // Moved, never copied: a copy of a record recurses once per level of its nesting.
    if (auto record = parse_line(chunk.substr(start, end - start), parser))
      records.push_back(std::move(*record));
    start = end + 1;
  }
  return last + 1;
}

void LineReader::feed(std::string_view chunk, std::uint64_t& offset, RecordParser& parser,
                      const RecordSink& sink) {
  std::size_t at = 0;
  while (at < chunk.size()) {
    const void* found = std::memchr(chunk.data() + at, '\n', chunk.size() - at);
    if (!found) {
      line_.add(chunk.substr(at));
      return;
    }
    const std::size_t end = static_cast<const char*>(found) - chunk.data();
    const std::string_view piece = chunk.substr(at, end - at);
    if (line_.empty()) {
      // The common case: the line lies whole in this chunk, parsed in place.
      deliver_line(piece, parser, sink);
      offset += piece.size() + 1;
    } else {
      line_.add(piece);
      if (auto record = parse_line(line_, parser)) sink(*record);
      offset += line_.size() + 1;
      line_.clear();
    }
    at = end + 1;
  }
}

bool LineReader::read(const std::string& path, std::uint64_t& offset, const RecordSink& sink) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  static constexpr std::size_t CHUNK = 1 << 20;
  static constexpr std::size_t LEAST = 64 << 10;
  // Most reads find a few lines added: the buffer is as large as what the file gained, within a chunk,
  // so a scan of many transcripts doesn't fill a chunk of memory for each. One byte more, so that only
  // a file still growing fills it.
  std::size_t size = CHUNK;
  if (struct stat info{}; ::fstat(fd, &info) == 0 && info.st_size >= 0) {
    const auto end = static_cast<std::uint64_t>(info.st_size), from = read_end(offset);
    size = static_cast<std::size_t>(std::clamp<std::uint64_t>(end > from ? end - from + 1 : 0, LEAST, CHUNK));
  }
  std::string buffer(size, '\0');
  RecordParser parser;  // per read, so no idle transcript keeps a grown parser
  bool ok = true;
  while (true) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(read_end(offset)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), offset, parser, sink);
    // The file grew as it was read: on in whole chunks.
    if (static_cast<std::size_t>(got) == buffer.size() && buffer.size() < CHUNK) buffer.resize(CHUNK);
  }
  ::close(fd);
  return ok;
}

}  // namespace kirova::sessions
