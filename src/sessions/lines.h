// Turning the bytes a transcript gained into JSON records: whole lines only, over-long lines shrunk first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sessions/lean/shrink.h"
#include "sessions/record_parser.h"

namespace kirova::sessions {

// An unfinished line is shrunk as it is read (its long strings cut), so a line of any length is held as
// at most this many bytes of its shrunk copy; a line whose copy would be longer is skipped up to its line
// feed.
inline constexpr std::size_t MAX_HELD_LINE = 8 << 20;

using RecordSink = std::function<void(const nlohmann::json&)>;

// Parses one line (shrunk when over-long) and hands it to `sink` when it is JSON; `parser` is reused by
// callers with many lines.
void deliver_line(std::string_view line, const RecordSink& sink);
void deliver_line(std::string_view line, RecordParser& parser, const RecordSink& sink);
// The record of one line (shrunk first when over-long); nothing for an empty line or one that isn't JSON.
std::optional<nlohmann::json> parse_line(std::string_view line, RecordParser& parser);
// The record of a line a shrinker read; nothing when it was let go or isn't JSON.
std::optional<nlohmann::json> parse_line(const lean::LineShrinker& line, RecordParser& parser);

// Splits a chunk at its line feeds and appends each record; returns the bytes consumed (up to and including
// the last line feed; 0 without one).
std::size_t parse_lines(std::string_view chunk, std::vector<nlohmann::json>& records);

// Reads a followed file's growth. `offset` (the transcript's consumed bytes) stays just after a line feed;
// an unfinished last line is held shrunk (or, when too long even so, only counted), so the next read
// continues after it instead of reading that line again from its start.
class LineReader {
 public:
  // Reads from the file's held end to its end. `offset` grows by the bytes of the whole lines handed to
  // `sink`. Returns false when opening or reading failed; what was read before the failure stays read.
  bool read(const std::string& path, std::uint64_t& offset, const RecordSink& sink);
  // Where the next read starts: `offset` plus the bytes of the unfinished line.
  std::uint64_t read_end(std::uint64_t offset) const { return offset + line_.size(); }
  // The bytes that follow read_end(offset), as `read` takes them from the file.
  void feed(std::string_view chunk, std::uint64_t& offset, RecordParser& parser, const RecordSink& sink);
  // The unfinished line as held, for tests.
  const lean::LineShrinker& unfinished() const { return line_; }

 private:
  lean::LineShrinker line_{MAX_HELD_LINE};
};

}  // namespace kirova::sessions
