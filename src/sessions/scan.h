// The session source of a cast or a preview: follows the agents' transcripts under a home folder and returns
// the sessions a filter lets through, most urgent first. Used by one thread at a time; it has no locks.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "sessions/filter.h"
#include "sessions/lines.h"
#include "sessions/remotes.h"
#include "sessions/state.h"

namespace kirova::sessions {

class Sessions {
 public:
  // The home folder from HOME (the working directory when unset), linked to the process-wide remote registry.
  static base::Result<Sessions> create(const SessionFilter& filter);
  // `remotes` may be null: then only this computer's sessions are seen.
  static base::Result<Sessions> with_home(std::filesystem::path home, std::shared_ptr<RemoteSessions> remotes,
                                          const SessionFilter& filter);

  // On a refusal the old filter stays. The next scan walks every folder again.
  base::Result<void> set_filter(const SessionFilter& filter);
  const SessionFilter& filter() const { return filter_; }

  // Reads only what the followed transcripts gained since the last scan. Never fails.
  std::vector<SessionView> scan() { return scan_at(now_seconds()); }
  // The same with the views as they read at `now` (seconds since the epoch) and the window ending then.
  std::vector<SessionView> scan_at(double now);

 private:
  struct Root {
    const AgentAdapter* adapter;
    std::string folder;
  };
  struct Followed {
    explicit Followed(const AgentAdapter& adapter) : state(adapter) {}
    SessionState state;
    LineReader reader;
    dev_t device = 0;
    ino_t inode = 0;
  };
  struct Found {
    std::string path;
    const AgentAdapter* adapter;
    struct stat meta;
  };
  struct Folder {
    std::vector<std::string> subfolders;
    struct timespec modified;
  };
  using FolderCache = std::unordered_map<std::string, Folder>;

  Sessions(std::vector<Root> roots, std::string claude_live_folder, std::shared_ptr<RemoteSessions> remotes,
           SessionFilter filter);
  void apply_live_states();
  void walk(const std::string& folder, const Root& root, std::optional<std::uint32_t> budget,
            std::optional<double> cutoff, FolderCache& old_cache, FolderCache& new_cache,
            std::vector<Found>& found);
  void follow(const Found& file);

  std::vector<Root> roots_;
  std::string claude_live_folder_;
  std::shared_ptr<RemoteSessions> remotes_;
  SessionFilter filter_;
  std::optional<std::chrono::steady_clock::time_point> last_full_walk_;
  std::unordered_map<std::string, std::unique_ptr<Followed>> transcripts_;
  FolderCache folders_;
};

}  // namespace kirova::sessions
