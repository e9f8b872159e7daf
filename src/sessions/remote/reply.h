// The remote script's reply stream as the host link reads it: the hello, data frames with raw bytes, and
// heartbeats, each checked before it is believed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/error.h"

namespace kirova::sessions::remote {

// A frame's bytes are held in memory whole, so their length is capped.
inline constexpr std::uint64_t MAX_FRAME = 4 << 20;
// The script sends at most this much of a live state file, and of the rules.
inline constexpr std::uint64_t MAX_LIVE_FILE = 65536;
// A reply line is a header at most (a path and five short fields); anything longer after the hello is not a
// reply. Before it, a longer line (a login banner's) is dropped without being held.
inline constexpr std::size_t MAX_REPLY_LINE = 64 << 10;

struct Hello {
  bool operator==(const Hello&) const = default;
};
struct Heartbeat {
  bool more = false;
  bool operator==(const Heartbeat&) const = default;
};
struct Data {
  std::string agent;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  double mtime = 0;
  std::string path;
  std::string bytes;
  bool operator==(const Data&) const = default;
};
// A live state file of an agent process running on the host, as the file says it.
struct Live {
  std::string bytes;
  // The process that kept the file is gone.
  bool ended = false;
  bool operator==(const Live&) const = default;
};
// The agent's saved command rules on the host (Codex's), one pass's worth.
struct Rules {
  std::string bytes;
  bool operator==(const Rules&) const = default;
};
using RemoteFrame = std::variant<Hello, Heartbeat, Data, Live, Rules>;

// Reads a descriptor through an 8 KiB buffer. Does not own the descriptor.
class BufferedReader {
 public:
  explicit BufferedReader(int fd) : fd_(fd) {}
  enum class LongLine { refuse, drop };
  // Appends up to and including the next line feed, at most `limit` bytes; false at end of stream with
  // nothing read. A line over the limit is an error, or with `drop` is read to its end and leaves `line`
  // empty.
  base::Result<bool> read_line(std::string& line, std::size_t limit, LongLine longer = LongLine::refuse);
  // Appends exactly `count` bytes; the stream ending first is an error.
  base::Result<void> read_exact(std::string& out, std::size_t count);

 private:
  base::Result<bool> fill();

  int fd_;
  char buffer_[8192];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

// The next frame, nullopt at end of stream, or an error whose text says what was wrong. Before the hello
// (`hello_seen` false) every other line is dropped: login banners and shell start-up output come first.
base::Result<std::optional<RemoteFrame>> read_reply(BufferedReader& reader, bool hello_seen);

}  // namespace kirova::sessions::remote
