// The model behind the coding-agents settings: which agents' sessions faces show, the remote hosts with
// suggestions from the SSH configuration, their status, and handing the hosts to the core in order.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/agents/agents.h"
#include "models/async.h"
#include "models/store.h"

namespace kirova::models {

class AgentsModel final : public QObject {
  Q_OBJECT

 public:
  // Reads the hosts and hidden agents from the store; sends nothing to the core.
  AgentsModel(std::shared_ptr<AgentSources> sources, std::shared_ptr<Store> store, QObject* parent = nullptr);

  const RemoteHosts& hosts() const { return hosts_; }
  // SSH configuration aliases not yet added as a plain host.
  const std::vector<std::string>& suggestions() const { return suggestions_; }
  // The latest status of each followed host, by key.
  const std::map<std::string, HostStatus>& status() const { return status_; }
  // The last failure to hand the hosts to the core; none after a success.
  const std::optional<std::string>& error() const { return error_; }
  const TextSet& hidden_agents() const { return hidden_agents_; }
  // Called after `hidden_agents` changed.
  void set_did_change(std::function<void()> callback) { did_change_ = std::move(callback); }
  const std::shared_ptr<AgentSources>& sources() const { return sources_; }

  bool is_shown(Agent agent) const;
  void set_shown(bool shown, Agent agent);

  // Reads the SSH configuration and the stored hosts again and sends the hosts to the core.
  QCoro::Task<> apply();
  QCoro::Task<> set_enabled(bool enabled, RemoteHost host);
  // Whether another host has this host's key; `editing` is the edited host as it was, which is no clash.
  bool is_taken(const RemoteHost& host, const std::optional<RemoteHost>& editing) const;
  // Adds the host, or replaces `replacing` in its place; a clash with another host changes nothing.
  QCoro::Task<> save(RemoteHost host, std::optional<RemoteHost> replacing);
  QCoro::Task<> remove(RemoteHost host);
  QCoro::Task<> refresh_status();

 signals:
  void hosts_changed();
  void suggestions_changed();
  void status_changed();
  void error_changed();
  void hidden_agents_changed();

 private:
  void update_suggestions();
  // Writes the changed list and pushes it; the caller read and changed it without waiting in between.
  QCoro::Task<> store_and_push(RemoteHosts hosts);
  // Queues a push behind the one before it and waits for it.
  QCoro::Task<> push_hosts();
  static QCoro::Task<> push(QPointer<AgentsModel> self, std::shared_ptr<AgentSources> sources,
                            std::shared_ptr<Store> store, std::optional<Completion> previous,
                            Completion done);
  static void replace_or_append(RemoteHosts& hosts, const std::optional<RemoteHost>& original,
                                RemoteHost host);

  void set_hosts(RemoteHosts value);
  void set_suggestions(std::vector<std::string> value);
  void set_status(std::map<std::string, HostStatus> value);
  void set_error(std::optional<std::string> value);

  RemoteHosts hosts_;
  std::vector<std::string> suggestions_;
  std::map<std::string, HostStatus> status_;
  std::optional<std::string> error_;
  TextSet hidden_agents_;
  std::function<void()> did_change_;
  std::shared_ptr<AgentSources> sources_;
  std::shared_ptr<Store> store_;
  std::vector<std::string> config_hosts_;
  std::optional<Completion> applying_;
};

}  // namespace kirova::models
