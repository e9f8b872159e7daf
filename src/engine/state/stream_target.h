// The stream side's shared record: the television's address, the count of its open streams and the
// callback that hears every new count. Lock order: `streams` before the recovery lock (taken by on_count).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>

#include "base/ip_address.h"

namespace kirova::engine {

// The engine and the stream side compare the television's address in the core's one form.
using base::IpAddress;

// Set once, with an atomic swap, when the cast stops; read by every thread of the cast.
using StopFlag = std::atomic<bool>;

class StreamTarget {
 public:
  using OnCount = std::function<void(std::uint64_t)>;
  using OnBroke = std::function<void()>;

  StreamTarget(OnCount on_count, IpAddress tv_addr, OnBroke on_broke = {});

  IpAddress tv_addr() const;
  void set_tv_addr(IpAddress address);

  // Adds `delta` (+1 or -1) to the count, clamped at 0 and at the largest value, and calls on_count with
  // the new count while the count's lock is held.
  void change_streams(int delta);
  std::uint64_t streams() const;
  // A stream to the television ended on our side's failure (a write that timed out, a network that
  // went), not by the television closing it.
  void stream_broke() const;

 private:
  OnCount on_count_;
  OnBroke on_broke_;
  mutable std::shared_mutex tv_addr_mutex_;
  IpAddress tv_addr_;
  mutable std::mutex streams_mutex_;
  std::uint64_t streams_ = 0;
};

}  // namespace kirova::engine
