// HTTP connections whose heads are still arriving, read by the accept thread without taking a slot, so
// clients that trickle their heads can't keep out one that sends its request whole.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace kirova::listen {

// At most this many connections wait for their heads or for a slot; more stay in the listen backlog.
inline constexpr std::size_t MAX_WAITING_HEADS = 64;

// A connection whose head has arrived (or whose stream ended, or whose head passed the size limit,
// which the connection's thread answers), with what was read of it.
struct ArrivedHead {
  base::UniqueFd stream;
  std::chrono::steady_clock::time_point start;
  std::string received;
};

class PendingHeads {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PendingHeads(std::chrono::milliseconds head_time) : head_time_(head_time) {}

  bool full() const { return reading_.size() + arrived_.size() >= MAX_WAITING_HEADS; }
  void add(base::UniqueFd stream, Clock::time_point now);

  // One entry per connection still being read, after `entries`.
  void add_poll_entries(std::vector<pollfd>& entries) const;
  // Until the earliest head time runs out; none when no head is being read.
  std::optional<Clock::duration> time_to_next_deadline(Clock::time_point now) const;

  // Reads what has come on every connection without waiting. Heads that are whole move to the arrived
  // queue; a connection past its head time gets 408 and is closed, one that closed with nothing sent is
  // closed without an answer.
  void read_available(Clock::time_point now);

  bool waiting_for_slot() const { return !arrived_.empty(); }

  // The oldest arrived head, first come first served.
  std::optional<ArrivedHead> next_arrived();

 private:
  std::chrono::milliseconds head_time_;
  std::vector<ArrivedHead> reading_;
  std::deque<ArrivedHead> arrived_;
};

// How many bytes of `received` the head takes up to the blank line that ends it (the blank lines a client
// may send before its request line come first); none while that line hasn't come.
std::optional<std::size_t> whole_head_bytes(std::string_view received);

}  // namespace kirova::listen
