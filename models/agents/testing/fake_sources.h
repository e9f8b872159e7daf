// A fake of the core's ssh and session calls for the agents models' tests: every call is recorded, and
// pushes (when held), tries, key set-ups and key forgets stay outstanding until the test answers them.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "models/agents/agents.h"
#include "models/testing/fakes.h"

namespace kirova::models::testing {

struct PendingHostCall {
  RemoteHost host;
  std::string password;  // set-ups only
  Reply<EngineResult<HostCheck>> reply;
};

struct PendingForget {
  RemoteHost host;
  VoidReply reply;
};

class FakeAgentSources final : public AgentSources {
 public:
  std::vector<std::string> config_hosts;
  int config_reads = 0;
  // Every list handed to `set_remote_hosts`, in order.
  std::vector<std::vector<RemoteHost>> pushes;
  // When set, pushes wait in `held_pushes` until the test answers them; otherwise `refuse_push` (when
  // set) is the refusal's message.
  bool hold_pushes = false;
  std::deque<VoidReply> held_pushes;
  std::optional<std::string> refuse_push;
  std::vector<HostStatus> statuses;
  int status_reads = 0;
  std::deque<PendingHostCall> checks;
  std::deque<PendingHostCall> set_ups;
  std::deque<PendingForget> forgets;
  EngineResult<std::string> key = std::string("ssh-ed25519 AAAAC3Nza test@here");
  int key_reads = 0;

  QCoro::Task<std::vector<std::string>> ssh_config_hosts() override;
  QCoro::Task<EngineResult<void>> set_remote_hosts(std::vector<RemoteHost> hosts) override;
  QCoro::Task<std::vector<HostStatus>> remote_status() override;
  QCoro::Task<EngineResult<HostCheck>> check_host(RemoteHost host) override;
  QCoro::Task<EngineResult<HostCheck>> set_up_key_login(RemoteHost host, std::string password) override;
  QCoro::Task<EngineResult<std::string>> public_key() override;
  QCoro::Task<EngineResult<void>> forget_host_key(RemoteHost host) override;

  // Completes the oldest outstanding call of its kind.
  void answer_check(EngineResult<HostCheck> result);
  void answer_set_up(EngineResult<HostCheck> result);
  void answer_forget(EngineResult<void> result);
  void answer_push(EngineResult<void> result);
  // Answers whatever is still outstanding, so that no task is left waiting at the end of a test.
  void answer_everything();
};

}  // namespace kirova::models::testing
