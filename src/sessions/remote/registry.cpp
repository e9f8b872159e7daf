// The remote hosts registry and the one instance the process keeps.
#include "sessions/remote/registry.h"

#include <algorithm>

#include "sessions/agents.h"
#include "sessions/record_parser.h"
#include "sessions/text.h"

namespace kirova::sessions::remote {

namespace {

std::string display_name(const RemoteHost& host) {
  if (host.name) {
    const std::string_view trimmed = trim_unicode_space(*host.name);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return host.alias;
}

}  // namespace

Remotes::Remotes(std::string program, LinkTimings timings)
    : program_(std::move(program)),
      timings_(timings),
      window_(std::make_shared<SharedWindow>(FIRST_WINDOW)) {}

Remotes::~Remotes() { stop_and_wait(); }

void Remotes::stop_and_wait() {
  stop_all();
  std::lock_guard lock(mutex_);
  for (const auto& link : stopped_) link->wait_finished(std::chrono::seconds(5));
}

std::optional<std::string> Remotes::set_hosts(const std::vector<RemoteHost>& hosts) {
  for (const RemoteHost& host : hosts) {
    if (auto problem = check_host_spec(host)) return problem;
  }
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<HostLink>> old = std::exchange(links_, {});
  for (const RemoteHost& host : hosts) {
    if (!host.enabled) continue;
    if (std::ranges::any_of(links_, [&](const auto& link) { return link->alias() == host.alias; })) continue;
    std::shared_ptr<HostLink> link;
    const auto same = std::ranges::find_if(old, [&](const auto& candidate) {
      return candidate->alias() == host.alias && candidate->port() == host.port;
    });
    if (same != old.end()) {
      link = std::move(*same);
      old.erase(same);
    } else {
      link = std::make_shared<HostLink>(host.alias, host.port, window_, timings_);
      // A link whose thread can't start is left out; the next set_hosts tries it again.
      if (!start_link_thread(link, program_)) continue;
    }
    link->set_name(display_name(host));
    link->wake();
    links_.push_back(std::move(link));
  }
  std::erase_if(stopped_, [](const auto& link) { return link->wait_finished(std::chrono::milliseconds(0)); });
  for (auto& link : old) {
    link->stop();
    stopped_.push_back(std::move(link));
  }
  return std::nullopt;
}

std::vector<HostStatus> Remotes::status() const {
  std::lock_guard lock(mutex_);
  std::vector<HostStatus> statuses;
  statuses.reserve(links_.size());
  for (const auto& link : links_) statuses.push_back(link->status());
  return statuses;
}

void Remotes::widen_window(std::chrono::nanoseconds window) {
  {
    std::lock_guard lock(window_->mutex);
    if (window <= window_->value) return;
    window_->value = window;
  }
  std::lock_guard lock(mutex_);
  for (const auto& link : links_) link->restart_run();
}

std::vector<std::pair<double, SessionView>> Remotes::sessions(double cutoff, double now) {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<double, SessionView>> out;
  for (const auto& link : links_) link->append_sessions(cutoff, now, link->name(), out);
  return out;
}

void Remotes::stop_all() {
  std::lock_guard lock(mutex_);
  for (auto& link : links_) {
    link->stop();
    stopped_.push_back(std::move(link));
  }
  links_.clear();
}

std::vector<std::shared_ptr<HostLink>> Remotes::links() const {
  std::lock_guard lock(mutex_);
  return links_;
}

namespace {

// Makes the statics a link thread reads: the agent adapters and the empty values their readers hand out,
// the JSON parser's implementation and the ssh options. Made before the registry, they are destroyed after
// it.
void make_link_statics() {
  (void)link_options();
  RecordParser parser;
  for (const std::string_view line :
       {R"({"type":"assistant"})", R"({"type":"assistant","message":{"content":[{"type":"tool_use"}]}})"}) {
    const std::optional<nlohmann::json> record = parser.parse(line);
    for (const AgentAdapter* adapter : adapters()) {
      SessionState state(*adapter);
      if (record) adapter->parse(state, *record);
    }
  }
}

// The process's registry. When the process leaves by exit, its statics are destroyed in the reverse order
// of their making; the links are stopped, and their threads waited for, before anything they read goes.
struct ProcessRegistry {
  ProcessRegistry() {
    make_link_statics();
    remotes = std::make_shared<Remotes>();
  }
  ~ProcessRegistry() { remotes->stop_and_wait(); }
  std::shared_ptr<Remotes> remotes;
};

}  // namespace

std::shared_ptr<Remotes> process_registry() {
  static const ProcessRegistry registry;
  return registry.remotes;
}

std::optional<std::string> set_remote_hosts(const std::vector<RemoteHost>& hosts) {
  return process_registry()->set_hosts(hosts);
}

}  // namespace kirova::sessions::remote

namespace kirova::sessions {

std::shared_ptr<RemoteSessions> process_remotes() { return remote::process_registry(); }

}  // namespace kirova::sessions
