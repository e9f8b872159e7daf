// The process-wide registry of remote hosts: one link per followed host, the session window the remote
// scripts look back over, and the remote sessions a scan asks for.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sessions/remote/host.h"
#include "sessions/remote/link.h"
#include "sessions/remotes.h"

namespace kirova::sessions::remote {

inline constexpr std::chrono::seconds FIRST_WINDOW{7200};

class Remotes : public RemoteSessions {
 public:
  // `program` is what every link runs ("ssh", found through the search path).
  explicit Remotes(std::string program = "ssh", LinkTimings timings = {});
  // Stops every link and waits a little for their threads.
  ~Remotes() override;
  Remotes(const Remotes&) = delete;
  Remotes& operator=(const Remotes&) = delete;

  // Nothing, or the first refused host's message (then nothing changed). Keeps a link whose alias and port
  // are unchanged; every kept or new link tries again at once.
  std::optional<std::string> set_hosts(const std::vector<RemoteHost>& hosts);
  // One status per link, in the links' order.
  std::vector<HostStatus> status() const;
  // Only grows the window; a longer one restarts every running script.
  void widen_window(std::chrono::nanoseconds window) override;
  std::vector<std::pair<double, SessionView>> sessions(double cutoff, double now) override;
  void stop_all();
  // Stops every link and waits a little (5 s each at most) for the threads of every link it stopped.
  void stop_and_wait();

  std::chrono::nanoseconds window() const { return window_->get(); }
  // The links, for tests.
  std::vector<std::shared_ptr<HostLink>> links() const;

 private:
  const std::string program_;
  const LinkTimings timings_;
  const std::shared_ptr<SharedWindow> window_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<HostLink>> links_;
  std::vector<std::shared_ptr<HostLink>> stopped_;  // links whose threads may still be ending
};

// The process's registry, made on first use; stopped, with its threads waited for, when the process exits.
std::shared_ptr<Remotes> process_registry();

// What `set_remote_hosts` runs: checks every host, then sets them on the process's registry.
std::optional<std::string> set_remote_hosts(const std::vector<RemoteHost>& hosts);

}  // namespace kirova::sessions::remote
