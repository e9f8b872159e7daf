// The cast's status record (what the interface's status call returns) and the one lock that guards it.
// Lock order: the recovery lock before this one, this one before the frame slot.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "recovery/tracker.h"

namespace kirova::engine {

// The phase and the reason for a failure are the recovery tracker's own records: it owns the rules that
// move a cast between phases, and the status publishes a copy of its phase.
using CastPhase = recovery::CastPhase;
using FailReason = recovery::FailReason;

// One reading of a cast. Invariant: last_error is tv_error when that is present, else face_error.
struct CastStatus {
  CastPhase phase = CastPhase::connecting();
  std::string tv_name;
  std::string tv_state;  // the television's own transport state, empty before its first answer
  std::string stream_url;
  std::uint64_t redraws = 1;
  std::optional<std::string> tv_error;
  std::optional<std::string> face_error;
  std::optional<std::string> last_error;

  bool operator==(const CastStatus&) const = default;
};

class LiveStatus {
 public:
  // The record with the lock held; writers change it through this and let go by destroying it.
  class Locked {
   public:
    CastStatus& operator*() { return status_; }
    CastStatus* operator->() { return &status_; }

    // tv_error becomes "tv: " + message, or none; last_error follows the invariant.
    void set_tv_error(std::optional<std::string> message);

   private:
    friend class LiveStatus;
    Locked(std::mutex& mutex, CastStatus& status) : lock_(mutex), status_(status) {}
    std::unique_lock<std::mutex> lock_;
    CastStatus& status_;
  };

  explicit LiveStatus(CastStatus first);

  Locked lock();
  CastStatus copy() const;

 private:
  mutable std::mutex mutex_;
  CastStatus status_;
};

}  // namespace kirova::engine
