// The cast's status record (what the interface's status call returns) and the one lock that guards it.
// Lock order: the recovery lock before this one, this one before the frame slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/guarded.h"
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

class LiveStatus : public base::Guarded<CastStatus> {
 public:
  // The record with the lock held; writers change it through this and let go by destroying it.
  class Locked : public base::Guarded<CastStatus>::Locked {
   public:
    // tv_error becomes "tv: " + message, or none; last_error follows the invariant.
    void set_tv_error(std::optional<std::string> message);

   private:
    friend class LiveStatus;
    explicit Locked(base::Guarded<CastStatus>::Locked&& held)
        : base::Guarded<CastStatus>::Locked(std::move(held)) {}
  };

  using Guarded::Guarded;

  Locked lock() { return Locked(Guarded::lock()); }
};

}  // namespace kirova::engine
