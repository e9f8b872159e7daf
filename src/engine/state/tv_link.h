// The engine thread's handle on the television: the device cell it shares with the Caster, the stream
// side's record, the cast status and the stop flag, plus what a recast needs to find the set again.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "dlna/actions.h"
#include "dlna/device.h"
#include "engine/state/live_status.h"
#include "engine/state/stream_target.h"

namespace kirova::engine {

// The television's current Device. A recast that finds the set again puts the new one in; the Caster's
// stop reads it from here and holds the lock for its whole Stop request.
struct DeviceCell {
  explicit DeviceCell(std::shared_ptr<const dlna::Device> first) : device(std::move(first)) {}

  std::shared_ptr<const dlna::Device> get() const {
    std::lock_guard lock(mutex);
    return device;
  }
  void put(std::shared_ptr<const dlna::Device> next) {
    std::lock_guard lock(mutex);
    device = std::move(next);
  }

  mutable std::mutex mutex;
  std::shared_ptr<const dlna::Device> device;
};

struct TvLink {
  std::string ssdp_addr;
  std::chrono::milliseconds refind_time{std::chrono::seconds(3)};
  std::shared_ptr<DeviceCell> device_cell;
  std::shared_ptr<StreamTarget> target;
  std::shared_ptr<LiveStatus> status;
  std::shared_ptr<const StopFlag> stop;
  std::uint16_t port = 0;
  std::string title{dlna::kStreamTitle};  // what the set shows for the stream: the face's name

  // A new handle on the current Device; the cell's lock is held only while taking it.
  std::shared_ptr<const dlna::Device> device() const { return device_cell->get(); }
  bool stopping() const { return stop->load(); }
};

}  // namespace kirova::engine
