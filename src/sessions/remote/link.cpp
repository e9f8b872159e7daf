// The host link's thread, its runs of ssh and the table of followed remote transcripts.
#include "sessions/remote/link.h"

#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <system_error>
#include <thread>

#include "base/utf8.h"
#include "sessions/agents.h"
#include "sessions/claude_code.h"
#include "sessions/claude_live.h"
#include "sessions/codex/rules.h"
#include "sessions/lines.h"
#include "sessions/remote/process.h"
#include "sessions/remote/quote.h"
#include "sessions/remote/script.h"
#include "sessions/text.h"

namespace kirova::sessions::remote {

namespace {

using Clock = std::chrono::steady_clock;

// What a run and its watchdog share: when the last reply came, whether one came, and whether the run is over.
struct Activity {
  std::mutex mutex;
  std::condition_variable cv;
  Clock::time_point last = Clock::now();
  bool got_first = false;
  bool done = false;
};

struct StderrText {
  std::mutex mutex;
  std::condition_variable ended_cv;
  std::string text;
  bool ended = false;  // the reader saw the end of the stream
};

// Kills the process when it has been silent past the limit; returns whether it did.
bool ssh_watchdog(pid_t pid, Activity& activity, const LinkTimings& timings) {
  std::unique_lock lock(activity.mutex);
  while (!activity.done) {
    const auto limit = activity.got_first ? timings.between_replies : timings.first_reply;
    const auto deadline = activity.last + limit;
    if (Clock::now() > deadline) {
      if (pid > 0) ::kill(pid, SIGKILL);
      return true;
    }
    activity.cv.wait_until(lock, deadline + std::chrono::milliseconds(10));
  }
  return false;
}

// A line of ssh's standard error longer than this is taken in pieces, so a stream without line feeds can't
// grow it.
constexpr std::size_t STDERR_LINE = 4096;

// Drains ssh's standard error to its end. Lines that aren't UTF-8 are kept with their bad bytes replaced: the
// reader must never stop early, or ssh blocks on a full pipe.
void ssh_stderr_reader(UniqueFd fd, const std::shared_ptr<StderrText>& out) {
  std::array<char, 8192> buffer;
  std::string line;
  const auto flush = [&] {
    std::string_view text = line;
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.ends_with('\r')) text.remove_suffix(1);
    const std::string decoded = base::lossy_utf8(text);
    std::lock_guard lock(out->mutex);
    append_stderr_line(out->text, decoded);
    line.clear();
  };
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got); ++at) {
      line += buffer[at];
      if (buffer[at] == '\n' || line.size() >= STDERR_LINE) flush();
    }
  }
  if (!line.empty()) flush();
  {
    std::lock_guard lock(out->mutex);
    out->ended = true;
  }
  out->ended_cv.notify_all();
}

// Starts a thread that isn't waited for; false when the system can't make one.
template <class F>
bool start_detached(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

const AgentAdapter* adapter_named(std::string_view id) {
  for (const AgentAdapter* adapter : adapters()) {
    if (adapter->id() == id) return adapter;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> ssh_args(const std::string& program, const std::string& alias,
                                  std::optional<std::uint16_t> port,
                                  const std::vector<std::string>& leading) {
  std::vector<std::string> args{program};
  args.insert(args.end(), leading.begin(), leading.end());
  for (const char* word : {"-o", "ConnectTimeout=10", "-o", "ControlMaster=no", "-o", "ControlPath=none"}) {
    args.emplace_back(word);
  }
  if (port) {
    args.emplace_back("-p");
    args.push_back(std::to_string(*port));
  }
  // "--" ends ssh's options, so no alias is ever read as one.
  for (const std::string& word : {std::string("-T"), std::string("--"), alias, std::string("sh -s")}) {
    args.push_back(word);
  }
  return args;
}

const std::vector<std::string>& link_options() {
  static const std::vector<std::string> options{"-o", "BatchMode=yes",        "-o", "ServerAliveInterval=10",
                                                "-o", "ServerAliveCountMax=3"};
  return options;
}

void append_stderr_line(std::string& text, std::string_view line) {
  text.append(line);
  if (text.size() >= 65536) {
    std::size_t cut = text.size() - 32767;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    text.erase(0, cut);
  }
  text += '\n';
}

RunOutcome end_of_stream_outcome(bool connected, const std::string& stderr_text, int wait_status) {
  std::string error;
  for (const std::string_view line : split_lines(stderr_text)) {
    const std::string_view trimmed = trim_unicode_space(line);
    if (!trimmed.empty()) error = trimmed;
  }
  if (error.empty()) {
    error = wait_status >= 0 && WIFEXITED(wait_status)
                ? fmt::format("ssh exited with status {}", WEXITSTATUS(wait_status))
                : std::string("the connection closed");
  }
  HostState state = HostState::Unreachable;
  if (!connected) {
    for (const char* marker :
         {"Permission denied", "Host key verification failed", "Too many authentication failures",
          "REMOTE HOST IDENTIFICATION HAS CHANGED"}) {
      if (stderr_text.find(marker) != std::string::npos) state = HostState::AuthFailed;
    }
  }
  return RunOutcome{.connected = connected, .state = state, .error = std::move(error)};
}

HostLink::HostLink(std::string alias, std::optional<std::uint16_t> port, std::shared_ptr<SharedWindow> window,
                   LinkTimings timings)
    : alias_(std::move(alias)), port_(port), window_(std::move(window)), timings_(timings), name_(alias_) {}

void HostLink::run(const std::string& program) {
  if (is_stopped()) return;
  auto backoff = timings_.first_backoff;
  while (true) {
    const RunOutcome outcome = connect_once(program);
    if (is_stopped()) return;
    bool restart = false;
    {
      std::lock_guard lock(control_mutex_);
      restart = std::exchange(restart_, false);
    }
    if (restart) continue;  // ended for a longer window: no failure, no wait
    const auto delay = outcome.connected ? timings_.first_backoff : backoff;
    backoff = delay;
    set_outcome(outcome);
    if (!wait_retry(outcome.state == HostState::AuthFailed ? timings_.auth_pause : delay)) return;
    backoff = std::min(backoff, timings_.backoff_cap) * 2;
  }
}

RunOutcome HostLink::connect_once(const std::string& program) {
  const auto seen = rewind_pending();
  auto started = spawn_piped(ssh_args(program, alias_, port_, link_options()));
  if (!started) {
    return RunOutcome{.connected = false,
                      .state = HostState::Unreachable,
                      .error = fmt::format("couldn't run {}: {}", program, started.error().to_string())};
  }
  PipedChild child = std::move(*started);
  {
    std::lock_guard lock(child_mutex_);
    child_ = child.pid;
    // kill_locked, not kill_child: this lock is already held.
    if (is_stopped()) kill_locked();
  }
  std::string script;
  {
    std::lock_guard lock(window_->mutex);
    script = fill_script(window_->value, roots_text(adapters()), seen_text(seen));
  }

  auto stderr_text = std::make_shared<StderrText>();
  Activity activity;
  bool watchdog_killed = false;
  std::thread watchdog;
  const bool threads_started = start_detached([fd = std::move(child.in), script = std::move(script)] {
                                 write_pipe(fd.get(), script);
                               }) &&
                               start_detached([fd = std::move(child.err), stderr_text]() mutable {
                                 ssh_stderr_reader(std::move(fd), stderr_text);
                               });
  if (threads_started) {
    try {
      watchdog = std::thread([&] { watchdog_killed = ssh_watchdog(child.pid, activity, timings_); });
    } catch (const std::system_error&) {
    }
  }

  const bool watching = watchdog.joinable();
  bool hello_seen = false;
  std::optional<std::string> reply_error;
  if (watching) {
    reply_error = follow_replies(child.out.get(), hello_seen, [&] {
      std::lock_guard lock(activity.mutex);
      activity.last = Clock::now();
      activity.got_first = true;
    });
    {
      std::lock_guard lock(activity.mutex);
      activity.done = true;
    }
    activity.cv.notify_all();
    watchdog.join();
  }

  kill_child();
  std::optional<pid_t> pid;
  {
    std::lock_guard lock(child_mutex_);
    pid = std::exchange(child_, std::nullopt);
  }
  const int wait_status = pid ? wait_exit(*pid) : -1;
  // The reader may still be taking in ssh's last lines: give it the settle time, less when it has seen the
  // end.
  std::string stderr_copy;
  {
    std::unique_lock lock(stderr_text->mutex);
    stderr_text->ended_cv.wait_for(lock, timings_.stderr_settle, [&] { return stderr_text->ended; });
    stderr_copy = stderr_text->text;
  }

  if (!watching) {
    return RunOutcome{
        .connected = false, .state = HostState::Unreachable, .error = "couldn't start a thread"};
  }
  if (watchdog_killed) {
    return RunOutcome{.connected = hello_seen,
                      .state = HostState::Unreachable,
                      .error = fmt::format("{} stopped answering", alias_)};
  }
  if (reply_error) {
    return RunOutcome{.connected = hello_seen,
                      .state = HostState::Unreachable,
                      .error = fmt::format("unexpected reply from {}: {}", alias_, *reply_error)};
  }
  return end_of_stream_outcome(hello_seen, stderr_copy, wait_status);
}

std::optional<std::string> HostLink::follow_replies(int fd, bool& hello_seen,
                                                    const std::function<void()>& on_reply) {
  BufferedReader reader(fd);
  while (true) {
    auto reply = read_reply(reader, hello_seen);
    if (!reply) return reply.error().to_string();
    if (!*reply) return std::nullopt;
    on_reply();
    if (std::holds_alternative<Hello>(**reply)) {
      hello_seen = true;
      on_hello();
    } else if (const auto* beat = std::get_if<Heartbeat>(&**reply)) {
      on_heartbeat(beat->more);
    } else if (const auto* live = std::get_if<Live>(&**reply)) {
      on_live(*live);
    } else if (const auto* rules = std::get_if<Rules>(&**reply)) {
      std::lock_guard lock(status_mutex_);
      reading_rules_ = codex::parse_rules(rules->bytes);
    } else if (auto applied = apply_data(std::get<Data>(std::move(**reply))); !applied) {
      return applied.error().to_string();
    }
  }
}

void HostLink::stop() {
  {
    std::lock_guard lock(control_mutex_);
    stop_ = true;
  }
  control_cv_.notify_all();
  kill_child();
}

bool HostLink::is_stopped() const {
  std::lock_guard lock(control_mutex_);
  return stop_;
}

void HostLink::kill_child() {
  std::lock_guard lock(child_mutex_);
  kill_locked();
}

void HostLink::kill_locked() {
  if (child_) ::kill(*child_, SIGKILL);
}

void HostLink::wake() {
  {
    std::lock_guard lock(control_mutex_);
    wake_ = true;
  }
  control_cv_.notify_all();
}

bool HostLink::restart_run() {
  std::lock_guard child_lock(child_mutex_);
  if (!child_) return false;
  {
    std::lock_guard control_lock(control_mutex_);
    restart_ = true;
  }
  kill_locked();
  return true;
}

bool HostLink::wait_retry(std::chrono::milliseconds limit) {
  std::unique_lock lock(control_mutex_);
  const auto woken = [&] { return stop_ || wake_; };
  if (timings_.clock) {
    timings_.clock->wait(lock, control_cv_, limit, woken);
  } else {
    control_cv_.wait_for(lock, limit, woken);
  }
  wake_ = false;
  return !stop_;
}

HostStatus HostLink::status() const {
  std::lock_guard lock(status_mutex_);
  return HostStatus{.alias = alias_, .state = state_, .last_seen = last_seen_, .error = error_};
}

void HostLink::set_name(std::string name) {
  std::lock_guard lock(name_mutex_);
  name_ = std::move(name);
}

std::string HostLink::name() const {
  std::lock_guard lock(name_mutex_);
  return name_;
}

void HostLink::set_outcome(const RunOutcome& outcome) {
  std::lock_guard lock(status_mutex_);
  state_ = outcome.state;
  error_ = outcome.error;
}

void HostLink::on_hello() {
  std::lock_guard lock(status_mutex_);
  state_ = HostState::Connected;
  error_.reset();
}

void HostLink::on_heartbeat(bool more) {
  const double window = std::chrono::duration<double>(window_->get()).count();
  std::lock_guard lock(status_mutex_);
  last_seen_ = std::chrono::system_clock::now();
  // Each pass of the script, cut short or not, ends with its live states.
  live_ = reading_live_.take();
  // A pass that sent no rules found none.
  const std::vector<codex::PrefixRule> rules = std::move(reading_rules_);
  reading_rules_.clear();
  for (auto& entry : files_) codex::run_if_allowed(entry.second->state, rules);
  if (more) return;
  const double oldest = std::max(0.0, now_seconds() - (window + 1800));
  std::erase_if(files_, [&](const auto& entry) { return entry.second->state.file_time < oldest; });
}

void HostLink::on_live(const Live& live) {
  std::optional<LiveFile> file = parse_claude_live(live.bytes);
  if (!file) return;
  std::lock_guard lock(status_mutex_);
  reading_live_.add(std::move(*file), live.ended);
}

base::Result<void> HostLink::apply_data(Data data) {
  if (!(data.mtime > 0)) data.mtime = now_seconds();
  const AgentAdapter* adapter = adapter_named(data.agent);
  if (!adapter) return base::fail(fmt::format("unknown agent {}", debug_quote(data.agent)));
  const auto fresh = [&](std::uint64_t offset) {
    auto file = std::make_unique<RemoteFile>(*adapter);
    file->state.host = alias_;
    file->offset = offset;
    return file;
  };

  std::optional<nlohmann::json> finished;
  std::string_view whole;  // within data.bytes
  {
    std::lock_guard lock(status_mutex_);
    auto found = files_.find(data.path);
    if (found != files_.end() && data.offset != 0) {
      if (data.offset != found->second->offset) {
        return base::fail(
            fmt::format("expected offset {} of {}, got {}", found->second->offset, data.path, data.offset));
      }
    } else if (found != files_.end()) {
      if (found->second->offset != 0) found->second = fresh(0);  // the file was started again on the host
    } else {
      if (files_.size() >= MAX_REMOTE_FILES) return {};
      found = files_.emplace(data.path, fresh(data.offset)).first;
    }
    RemoteFile& file = *found->second;
    // The offset comes from the host: a sum past 64 bits is a reply error, not a wrap-around.
    if (data.length > std::numeric_limits<std::uint64_t>::max() - file.offset) {
      return base::fail(
          fmt::format("offset {} and length {} of {} overflow", file.offset, data.length, data.path));
    }
    file.offset += data.length;
    file.state.file_time = data.mtime;

    const std::string_view bytes = data.bytes;
    const std::size_t first_end = bytes.find('\n');
    if (first_end == std::string_view::npos) {
      file.pending.add(bytes);
      return {};
    }
    // The line the frame's first line feed ends, when it began in an earlier frame, is parsed from its
    // shrunk copy; the frame's whole lines after it where they arrived.
    std::size_t whole_from = 0;
    if (!file.pending.empty()) {
      file.pending.add(bytes.substr(0, first_end));
      RecordParser parser;
      finished = parse_line(file.pending, parser);
      file.pending.clear();
      whole_from = first_end + 1;
    }
    const std::size_t last_end = bytes.rfind('\n');
    whole = bytes.substr(whole_from, last_end + 1 - whole_from);
    file.pending.add(bytes.substr(last_end + 1));
  }

  std::vector<nlohmann::json> records;
  if (finished) records.push_back(std::move(*finished));
  parse_lines(whole, records);
  std::lock_guard lock(status_mutex_);
  const auto found = files_.find(data.path);
  if (found == files_.end()) return {};
  RemoteFile& file = *found->second;
  for (const nlohmann::json& record : records) file.state.agent->parse(file.state, record);
  return {};
}

void HostLink::append_sessions(double cutoff, double now, const std::string& name,
                               std::vector<std::pair<double, SessionView>>& out) const {
  std::lock_guard lock(status_mutex_);
  if (state_ != HostState::Connected) return;
  for (const auto& [path, file] : files_) {
    if (!(file->state.file_time >= cutoff) || !file->state.shows_card()) continue;
    const std::optional<LiveStatus> live =
        file->state.agent == &claude_code_adapter() ? live_for(live_, path) : std::nullopt;
    SessionView view = file->state.view_with(now, live);
    view.host = name;
    out.emplace_back(file->state.file_time, std::move(view));
  }
}

std::size_t HostLink::file_count() const {
  std::lock_guard lock(status_mutex_);
  return files_.size();
}

std::optional<std::pair<std::uint64_t, std::string>> HostLink::file_position(const std::string& path) const {
  std::lock_guard lock(status_mutex_);
  const auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  return std::pair(found->second->offset, std::string(found->second->pending.line()));
}

std::vector<std::pair<std::string, std::uint64_t>> HostLink::rewind_pending() {
  std::lock_guard lock(status_mutex_);
  std::vector<std::pair<std::string, std::uint64_t>> seen;
  seen.reserve(files_.size());
  for (auto& [path, file] : files_) {
    // A line longer than what was ever held whole goes on where it was rather than being sent again.
    if (file->pending.size() <= MAX_HELD_LINE) {
      file->offset -= file->pending.size();
      file->pending.clear();
    }
    seen.emplace_back(path, file->offset);
  }
  return seen;
}

void HostLink::mark_finished() {
  {
    std::lock_guard lock(finished_mutex_);
    finished_ = true;
  }
  finished_cv_.notify_all();
}

bool HostLink::wait_finished(std::chrono::milliseconds limit) const {
  std::unique_lock lock(finished_mutex_);
  return finished_cv_.wait_for(lock, limit, [&] { return finished_; });
}

base::Result<void> start_link_thread(std::shared_ptr<HostLink> link, std::string program) {
  if (!start_detached([link = std::move(link), program = std::move(program)] {
        link->run(program);
        link->mark_finished();
      })) {
    return base::fail("couldn't start a thread");
  }
  return {};
}

}  // namespace kirova::sessions::remote
