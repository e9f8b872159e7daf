// The agents model: showing and hiding agents, the stored hosts and their suggestions, the chain of host
// pushes to the core, and the hosts' status.
#include "models/agents/agents_model.h"

#include <algorithm>
#include <set>

#include "models/observed.h"

namespace kirova::models {

AgentsModel::AgentsModel(std::shared_ptr<AgentSources> sources, std::shared_ptr<Store> store, QObject* parent)
    : QObject(parent),
      hosts_(store->remote_hosts()),
      hidden_agents_(store->hidden_agents()),
      did_change_([] {}),
      sources_(std::move(sources)),
      store_(std::move(store)) {}

void AgentsModel::set_hosts(RemoteHosts value) {
  assign(this, hosts_, std::move(value), &AgentsModel::hosts_changed);
}
void AgentsModel::set_suggestions(std::vector<std::string> value) {
  assign(this, suggestions_, std::move(value), &AgentsModel::suggestions_changed);
}
void AgentsModel::set_status(std::map<std::string, HostStatus> value) {
  assign(this, status_, std::move(value), &AgentsModel::status_changed);
}
void AgentsModel::set_error(std::optional<std::string> value) {
  assign(this, error_, std::move(value), &AgentsModel::error_changed);
}

bool AgentsModel::is_shown(Agent agent) const {
  return !hidden_agents_.contains(std::string(agent_id(agent)));
}

void AgentsModel::set_shown(bool shown, Agent agent) {
  if (is_shown(agent) == shown) return;
  auto hidden = hidden_agents_;
  const std::string id(agent_id(agent));
  if (shown) {
    hidden.erase(id);
  } else {
    hidden.insert(id);
  }
  store_->set_hidden_agents(hidden);
  assign(this, hidden_agents_, std::move(hidden), &AgentsModel::hidden_agents_changed);
  did_change_();
}

QCoro::Task<> AgentsModel::apply() {
  QPointer<AgentsModel> self(this);
  auto sources = sources_;
  auto config = co_await sources->ssh_config_hosts();
  if (!self) co_return;
  config_hosts_ = std::move(config);
  set_hosts(store_->remote_hosts());
  update_suggestions();
  co_await push_hosts();
}

void AgentsModel::update_suggestions() {
  // A host with a user or port of its own is another destination, so its alias stays suggested.
  std::set<std::string> taken;
  for (const auto& host : hosts_)
    if (!host.user && !host.port) taken.insert(host.alias);
  std::vector<std::string> kept;
  for (const auto& alias : config_hosts_) {
    if (taken.contains(alias)) continue;
    taken.insert(alias);
    kept.push_back(alias);
  }
  set_suggestions(std::move(kept));
}

QCoro::Task<> AgentsModel::push_hosts() {
  std::optional<Completion> previous = applying_;
  Completion done;
  applying_ = done;
  push(QPointer<AgentsModel>(this), sources_, store_, std::move(previous), done);
  co_await done.wait();
}

QCoro::Task<> AgentsModel::push(QPointer<AgentsModel> self, std::shared_ptr<AgentSources> sources,
                                std::shared_ptr<Store> store, std::optional<Completion> previous,
                                Completion done) {
  if (previous) co_await previous->wait();
  // The list as stored when this push runs, so a queued push never sends an outdated list.
  auto result = co_await sources->set_remote_hosts(store->remote_hosts());
  if (self) self->set_error(result ? std::nullopt : std::optional(error_text(result.error())));
  done.complete();
}

QCoro::Task<> AgentsModel::store_and_push(RemoteHosts hosts) {
  store_->set_remote_hosts(hosts);
  set_hosts(std::move(hosts));
  update_suggestions();
  co_await push_hosts();
}

QCoro::Task<> AgentsModel::set_enabled(bool enabled, RemoteHost host) {
  auto hosts = store_->remote_hosts();
  const auto key = host.id();
  auto found = std::find_if(hosts.begin(), hosts.end(), [&](const RemoteHost& h) { return h.id() == key; });
  if (found != hosts.end()) found->enabled = enabled;
  co_await store_and_push(std::move(hosts));
}

bool AgentsModel::is_taken(const RemoteHost& host, const std::optional<RemoteHost>& editing) const {
  const auto key = host.id();
  if (editing && editing->id() == key) return false;
  return std::any_of(hosts_.begin(), hosts_.end(), [&](const RemoteHost& h) { return h.id() == key; });
}

void AgentsModel::replace_or_append(RemoteHosts& hosts, const std::optional<RemoteHost>& original,
                                    RemoteHost host) {
  if (original) {
    const auto key = original->id();
    auto found = std::find_if(hosts.begin(), hosts.end(), [&](const RemoteHost& h) { return h.id() == key; });
    if (found != hosts.end()) {
      *found = std::move(host);
      return;
    }
  }
  hosts.push_back(std::move(host));
}

QCoro::Task<> AgentsModel::save(RemoteHost host, std::optional<RemoteHost> replacing) {
  if (is_taken(host, replacing)) co_return;
  auto hosts = store_->remote_hosts();
  replace_or_append(hosts, replacing, std::move(host));
  co_await store_and_push(std::move(hosts));
}

QCoro::Task<> AgentsModel::remove(RemoteHost host) {
  auto hosts = store_->remote_hosts();
  const auto key = host.id();
  std::erase_if(hosts, [&](const RemoteHost& h) { return h.id() == key; });
  co_await store_and_push(std::move(hosts));
}

QCoro::Task<> AgentsModel::refresh_status() {
  QPointer<AgentsModel> self(this);
  auto sources = sources_;
  auto statuses = co_await sources->remote_status();
  if (!self) co_return;
  std::map<std::string, HostStatus> by_key;
  // The later of two statuses under one key wins.
  for (auto& status : statuses) by_key.insert_or_assign(status.alias, std::move(status));
  set_status(std::move(by_key));
}

}  // namespace kirova::models
