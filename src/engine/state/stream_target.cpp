// StreamTarget: the address under a read-write lock, the count under a mutex held across on_count.
#include "engine/state/stream_target.h"

#include <limits>

namespace kirova::engine {

StreamTarget::StreamTarget(OnCount on_count, IpAddress tv_addr, OnBroke on_broke)
    : on_count_(std::move(on_count)), on_broke_(std::move(on_broke)), tv_addr_(tv_addr) {}

void StreamTarget::stream_broke() const {
  if (on_broke_) on_broke_();
}

IpAddress StreamTarget::tv_addr() const {
  std::shared_lock lock(tv_addr_mutex_);
  return tv_addr_;
}

void StreamTarget::set_tv_addr(IpAddress address) {
  std::unique_lock lock(tv_addr_mutex_);
  tv_addr_ = address;
}

void StreamTarget::change_streams(int delta) {
  std::lock_guard lock(streams_mutex_);
  if (delta > 0 && streams_ < std::numeric_limits<std::uint64_t>::max()) ++streams_;
  if (delta < 0 && streams_ > 0) --streams_;
  if (on_count_) on_count_(streams_);
}

std::uint64_t StreamTarget::streams() const {
  std::lock_guard lock(streams_mutex_);
  return streams_;
}

}  // namespace kirova::engine
