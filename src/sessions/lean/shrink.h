// Shrinking over-long transcript lines before they are parsed: long JSON strings are cut, the line stays
// JSON. A line can be shrunk as its bytes arrive, so one of any length is held within a fixed bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace kirova::lean {

// Lines up to this many bytes are parsed as they are.
inline constexpr std::size_t MAX_LINE = 16384;
// Longer lines get each string of more than this many raw bytes cut to at most this many.
inline constexpr std::size_t MAX_STRING = 4096;

// The line unchanged (as a copy), or a shortened copy; `changed` tells which when given.
std::string shrink_line(std::string_view line, bool* changed = nullptr);

// One line shrunk while it is read: it holds the line's first MAX_LINE bytes and the shrunk copy, in which
// a long string's content is held only as far as a cut can keep it; the rest is counted. A shrunk copy
// that grows past `limit` bytes is let go, and so is the line.
class LineShrinker {
 public:
  explicit LineShrinker(std::size_t limit = std::numeric_limits<std::size_t>::max()) : limit_(limit) {}

  // The line's next bytes, none of them a line feed.
  void add(std::string_view bytes);
  // The raw bytes added since the line began.
  std::uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The line as it is when it is at most MAX_LINE bytes, else its shrunk copy; empty when the copy was
  // let go or the line ends inside a string (the line isn't JSON then).
  std::string_view line() const;
  // Whether a string was cut; whether the line so far ends inside a string.
  bool cut() const { return cut_; }
  bool in_string() const { return in_string_; }
  // The bytes of memory the line holds now.
  std::size_t held() const { return raw_.capacity() + shrunk_.capacity() + content_end_.capacity(); }
  // Ready for the next line; memory a long line took is given back.
  void clear();

 private:
  // What the bytes after the last string say about the next one: whether it is an arguments value.
  enum class After { other, arguments_name, arguments_colon };

  void add_outside(std::string_view bytes);
  void add_content(std::string_view bytes);
  void close_string();

  std::size_t limit_;
  std::uint64_t size_ = 0;
  std::string raw_;     // the first MAX_LINE bytes, while the line is no longer
  std::string shrunk_;  // the copy with every closed long string cut
  bool over_ = false;
  bool cut_ = false;
  bool in_string_ = false;
  bool escaped_ = false;           // the string's last byte was a backslash that skips the next one
  bool arguments_value_ = false;   // the open string is an arguments value, kept whole
  std::size_t content_start_ = 0;  // where the open string's content begins in `shrunk_`
  std::uint64_t content_size_ = 0;
  std::string content_end_;  // the open string's last 10 raw bytes: is it the name arguments?
  After after_ = After::other;
};

}  // namespace kirova::lean
