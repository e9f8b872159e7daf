// Where the remote hosts registry plugs into the session scan. The registry (one per process) implements
// this; until it is linked, a scan sees this computer's sessions only.
#pragma once

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "sessions/state.h"

namespace kirova::sessions {

class RemoteSessions {
 public:
  virtual ~RemoteSessions() = default;
  // Makes the hosts' readers keep sessions this far back, when that is longer than they keep now.
  virtual void widen_window(std::chrono::nanoseconds window) = 0;
  // The remote sessions whose files changed at or after `cutoff` (seconds since the epoch), each with its
  // file time as sort key and its view, as at `now`, with its host set to the host's display name.
  virtual std::vector<std::pair<double, SessionView>> sessions(double cutoff, double now) = 0;
};

// The process-wide registry, made on first use; null while no registry is built into the program.
std::shared_ptr<RemoteSessions> process_remotes();

}  // namespace kirova::sessions
