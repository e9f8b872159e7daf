// Turning the bytes a transcript gained into JSON records: whole lines only, over-long lines shrunk first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sessions/record_parser.h"

namespace kirova::sessions {

// An unfinished line longer than this is not held in memory: it is skipped up to its line feed.
inline constexpr std::size_t MAX_HELD_LINE = 8 << 20;

using RecordSink = std::function<void(const nlohmann::json&)>;

// Parses one line (shrunk when over-long) and hands it to `sink` when it is JSON; `parser` is reused by
// callers with many lines.
void deliver_line(std::string_view line, const RecordSink& sink);
void deliver_line(std::string_view line, RecordParser& parser, const RecordSink& sink);
// The record of one line (shrunk first when over-long); nothing for an empty line or one that isn't JSON.
std::optional<nlohmann::json> parse_line(std::string_view line, RecordParser& parser);

// Splits a chunk at its line feeds and appends each record; returns the bytes consumed (up to and including
// the last line feed; 0 without one).
std::size_t parse_lines(std::string_view chunk, std::vector<nlohmann::json>& records);

// Reads a followed file's growth. `offset` (the transcript's consumed bytes) stays just after a line feed;
// the bytes of an unfinished last line are held (or, when too long, only counted), so the next read continues
// after them instead of reading that line again from its start.
class LineReader {
 public:
  // Reads from the file's held end to its end. `offset` grows by the bytes of the whole lines handed to
  // `sink`. Returns false when opening or reading failed; what was read before the failure stays read.
  bool read(const std::string& path, std::uint64_t& offset, const RecordSink& sink);
  // Where the next read starts: `offset` plus the held bytes.
  std::uint64_t read_end(std::uint64_t offset) const { return offset + held_; }

 private:
  void feed(std::string_view chunk, std::uint64_t& offset, RecordParser& parser, const RecordSink& sink);

  std::uint64_t held_ = 0;  // bytes of the unfinished last line after `offset`
  std::string tail_;        // those bytes, unless the line is being skipped
  bool skipping_ = false;
};

}  // namespace kirova::sessions
