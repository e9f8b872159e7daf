// One followed remote host: a thread that keeps `ssh` running the remote script, reads its replies into a
// table of transcripts, keeps the host's status and retries with a growing delay when the connection fails.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "sessions/claude_live.h"
#include "sessions/codex/rules.h"
#include "sessions/lines.h"
#include "sessions/remote/host.h"
#include "sessions/remote/reply.h"
#include "sessions/state.h"

namespace kirova::sessions::remote {

// How a link waits between runs. Without one the link waits on the steady clock; tests give one whose time
// they move, to see each wait.
class RetryClock {
 public:
  virtual ~RetryClock() = default;
  // Waits on `cv` under `lock` until `woken()` holds or `limit` has passed.
  virtual void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    std::chrono::milliseconds limit, const std::function<bool()>& woken) = 0;
};

// How long the link waits; the defaults are the product's, tests shorten them.
struct LinkTimings {
  std::chrono::milliseconds first_backoff{2000};  // also the wait after a run that got the hello
  std::chrono::milliseconds backoff_cap{30000};   // the back-off doubles while below this
  std::chrono::milliseconds auth_pause{300000};   // the wait after a refused login
  std::chrono::milliseconds first_reply{120000};  // to log in and say hello
  std::chrono::milliseconds between_replies{45000};
  std::chrono::milliseconds stderr_settle{100};  // for the stderr reader to take in ssh's last lines
  std::shared_ptr<RetryClock> clock;             // the waits between runs; none: the steady clock's
};

// The registry's session window, shared with every link.
struct SharedWindow {
  explicit SharedWindow(std::chrono::nanoseconds initial) : value(initial) {}
  std::chrono::nanoseconds get() const {
    std::lock_guard lock(mutex);
    return value;
  }
  mutable std::mutex mutex;
  std::chrono::nanoseconds value;
};

// A host that sends more paths than this has the extra ones ignored; a partial line is held shrunk, and
// one whose shrunk copy outgrows MAX_HELD_LINE is skipped up to its line feed.
inline constexpr std::size_t MAX_REMOTE_FILES = 20000;

struct RunOutcome {
  bool connected = false;
  HostState state = HostState::Unreachable;
  std::string error;
  bool operator==(const RunOutcome&) const = default;
};

// The command line: program, leading options, the fixed options, "-p" and the port when set, "-T", "--",
// the alias and "sh -s".
std::vector<std::string> ssh_args(const std::string& program, const std::string& alias,
                                  std::optional<std::uint16_t> port, const std::vector<std::string>& leading);

// The leading options of the link's own runs.
const std::vector<std::string>& link_options();

// What a run that ended at end of stream says: the last non-blank stderr line, else the exit status.
RunOutcome end_of_stream_outcome(bool connected, const std::string& stderr_text, int wait_status);

// Appends one stderr line and a line feed, cutting the text back to its newest 32768 bytes once it reaches
// 65536 (at a character boundary).
void append_stderr_line(std::string& text, std::string_view line);

class HostLink {
 public:
  HostLink(std::string alias, std::optional<std::uint16_t> port, std::shared_ptr<SharedWindow> window,
           LinkTimings timings = {});

  const std::string& alias() const { return alias_; }
  std::optional<std::uint16_t> port() const { return port_; }

  // The thread's body; returns when the link is stopped.
  void run(const std::string& program);
  RunOutcome connect_once(const std::string& program);

  void stop();
  bool is_stopped() const;
  void kill_child();
  // Sets `wake` and wakes a waiting thread, which then tries again at once.
  void wake();
  // When a run's process is there: marks the run as ended for a restart and kills it (child, then control
  // lock). Returns whether it did.
  bool restart_run();

  HostStatus status() const;
  void set_name(std::string name);
  std::string name() const;

  // Views at `now` of the followed files changed at or after `cutoff`, keyed by file time, with `host` set
  // to `name`; nothing unless the host is connected.
  void append_sessions(double cutoff, double now, const std::string& name,
                       std::vector<std::pair<double, SessionView>>& out) const;

  // Reads a run's replies from `fd` into the link until the stream ends (nullopt) or a reply is refused (its
  // text); `hello_seen` turns true at the hello. `on_reply` runs as each reply arrives.
  std::optional<std::string> follow_replies(int fd, bool& hello_seen, const std::function<void()>& on_reply);
  // One data frame into the table; the error text ends the run.
  base::Result<void> apply_data(Data data);
  // A heartbeat: last seen now; when `more` is false, files older than the window plus 30 minutes go.
  void on_heartbeat(bool more);
  void on_live(const Live& live);
  void on_hello();
  std::size_t file_count() const;
  // The offset and pending line (as held: shrunk once longer than lean::MAX_LINE) of one followed file, for
  // tests.
  std::optional<std::pair<std::uint64_t, std::string>> file_position(const std::string& path) const;
  // Offsets moved back over pending bytes (sent again on the next run); the seen list of the next script.
  std::vector<std::pair<std::string, std::uint64_t>> rewind_pending();

  // Set by the thread when `run` has returned.
  void mark_finished();
  bool wait_finished(std::chrono::milliseconds limit) const;

 private:
  struct RemoteFile {
    explicit RemoteFile(const AgentAdapter& adapter) : state(adapter) {}
    SessionState state;
    lean::LineShrinker pending{MAX_HELD_LINE};  // the unfinished last line, shrunk as it arrives
    std::uint64_t offset = 0;
  };

  void kill_locked();
  void set_outcome(const RunOutcome& outcome);
  // Waits until stopped or woken, at most `limit`; clears `wake`. Returns false when stopped.
  bool wait_retry(std::chrono::milliseconds limit);

  const std::string alias_;
  const std::optional<std::uint16_t> port_;
  const std::shared_ptr<SharedWindow> window_;
  const LinkTimings timings_;

  mutable std::mutex name_mutex_;
  std::string name_;

  mutable std::mutex status_mutex_;
  HostState state_ = HostState::Connecting;
  std::optional<std::string> error_;
  std::optional<std::chrono::system_clock::time_point> last_seen_;
  std::map<std::string, std::unique_ptr<RemoteFile>> files_;
  // Claude Code's live states on the host by session id: those of the pass being read, and of the last
  // whole pass, which the views use.
  LivePass reading_live_;
  LiveStates live_;
  std::vector<codex::PrefixRule> reading_rules_;

  mutable std::mutex control_mutex_;
  std::condition_variable control_cv_;
  bool stop_ = false;
  bool wake_ = false;
  bool restart_ = false;

  std::mutex child_mutex_;
  std::optional<pid_t> child_;

  mutable std::mutex finished_mutex_;
  mutable std::condition_variable finished_cv_;
  bool finished_ = false;
};

// Starts the thread of a link (not waited for); it runs the link with `program` and then drops its share.
base::Result<void> start_link_thread(std::shared_ptr<HostLink> link, std::string program);

}  // namespace kirova::sessions::remote
