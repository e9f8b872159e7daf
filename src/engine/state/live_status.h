// The cast's status record (what the interface's status call returns) and the one lock that guards it.
// Lock order: the recovery lock before this one, this one before the frame slot.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace kirova::engine {

struct StoppedOnTv {
  bool operator==(const StoppedOnTv&) const = default;
};
struct TvUnreachable {
  bool operator==(const TvUnreachable&) const = default;
};
struct TvRefused {
  std::string message;
  bool operator==(const TvRefused&) const = default;
};
// Why a cast is Failed.
using FailReason = std::variant<StoppedOnTv, TvUnreachable, TvRefused>;

struct Connecting {
  bool operator==(const Connecting&) const = default;
};
struct Casting {
  bool operator==(const Casting&) const = default;
};
struct Reconnecting {
  bool operator==(const Reconnecting&) const = default;
};
struct Failed {
  FailReason reason;
  bool operator==(const Failed&) const = default;
};
struct ScheduledOff {
  std::string resumes_at;  // the time as the Mac writes it
  bool operator==(const ScheduledOff&) const = default;
};
struct Stopped {
  bool operator==(const Stopped&) const = default;
};
// Where a cast is, as the application shows it.
using CastPhase = std::variant<Connecting, Casting, Reconnecting, Failed, ScheduledOff, Stopped>;

// One reading of a cast. Invariant: last_error is tv_error when that is present, else face_error.
struct CastStatus {
  CastPhase phase;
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
