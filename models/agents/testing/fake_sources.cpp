// The fake ssh and session calls: recorded calls, outstanding replies, scripted refusals.
#include "models/agents/testing/fake_sources.h"

namespace kirova::models::testing {

namespace {

template <class T>
T take_oldest(std::deque<T>& calls) {
  auto call = std::move(calls.front());
  calls.pop_front();
  return call;
}

}  // namespace

QCoro::Task<std::vector<std::string>> FakeAgentSources::ssh_config_hosts() {
  ++config_reads;
  auto copy = config_hosts;  // a `co_return` of the member itself would move from it
  co_return copy;
}

QCoro::Task<EngineResult<void>> FakeAgentSources::set_remote_hosts(std::vector<RemoteHost> hosts) {
  pushes.push_back(std::move(hosts));
  if (hold_pushes) {
    VoidReply reply;
    held_pushes.push_back(reply);
    auto result = co_await reply.result();
    co_return result;
  }
  if (refuse_push) co_return std::unexpected(EngineError{*refuse_push});
  co_return EngineResult<void>{};
}

QCoro::Task<std::vector<HostStatus>> FakeAgentSources::remote_status() {
  ++status_reads;
  auto copy = statuses;
  co_return copy;
}

QCoro::Task<EngineResult<HostCheck>> FakeAgentSources::check_host(RemoteHost host) {
  Reply<EngineResult<HostCheck>> reply;
  checks.push_back(PendingHostCall{std::move(host), {}, reply});
  auto result = co_await reply.result();
  co_return result;
}

QCoro::Task<EngineResult<HostCheck>> FakeAgentSources::set_up_key_login(RemoteHost host,
                                                                        std::string password) {
  Reply<EngineResult<HostCheck>> reply;
  set_ups.push_back(PendingHostCall{std::move(host), std::move(password), reply});
  auto result = co_await reply.result();
  co_return result;
}

QCoro::Task<EngineResult<std::string>> FakeAgentSources::public_key() {
  ++key_reads;
  auto copy = key;
  co_return copy;
}

QCoro::Task<EngineResult<void>> FakeAgentSources::forget_host_key(RemoteHost host) {
  VoidReply reply;
  forgets.push_back(PendingForget{std::move(host), reply});
  auto result = co_await reply.result();
  co_return result;
}

void FakeAgentSources::answer_check(EngineResult<HostCheck> result) {
  take_oldest(checks).reply.complete(std::move(result));
}
void FakeAgentSources::answer_set_up(EngineResult<HostCheck> result) {
  take_oldest(set_ups).reply.complete(std::move(result));
}
void FakeAgentSources::answer_forget(EngineResult<void> result) {
  take_oldest(forgets).reply.complete(std::move(result));
}
void FakeAgentSources::answer_push(EngineResult<void> result) {
  take_oldest(held_pushes).complete(std::move(result));
}

void FakeAgentSources::answer_everything() {
  const auto gone = std::unexpected(EngineError{"gone"});
  while (!checks.empty()) answer_check(gone);
  while (!set_ups.empty()) answer_set_up(gone);
  while (!forgets.empty()) answer_forget(gone);
  while (!held_pushes.empty()) answer_push(EngineResult<void>{});
}

}  // namespace kirova::models::testing
