// The models' AgentSources over the core's remote-host functions: every call on the blocking pool; the
// core keeps the registry of hosts, so this holds nothing but the pool.
#pragma once

#include <memory>

#include "models/agents/agents.h"
#include "models/async.h"

namespace kirova::app::adapters {

class EngineAgentSources final : public models::AgentSources {
 public:
  explicit EngineAgentSources(std::shared_ptr<models::BlockingPool> pool);

  QCoro::Task<std::vector<std::string>> ssh_config_hosts() override;
  QCoro::Task<models::EngineResult<void>> set_remote_hosts(std::vector<models::RemoteHost> hosts) override;
  QCoro::Task<std::vector<models::HostStatus>> remote_status() override;
  QCoro::Task<models::EngineResult<models::HostCheck>> check_host(models::RemoteHost host) override;
  QCoro::Task<models::EngineResult<models::HostCheck>> set_up_key_login(models::RemoteHost host,
                                                                        std::string password) override;
  QCoro::Task<models::EngineResult<std::string>> public_key() override;
  QCoro::Task<models::EngineResult<void>> forget_host_key(models::RemoteHost host) override;

 private:
  std::shared_ptr<models::BlockingPool> pool_;
};

}  // namespace kirova::app::adapters
