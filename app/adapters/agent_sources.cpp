// EngineAgentSources: host records converted on the way in, statuses and checks on the way out.
#include "adapters/agent_sources.h"

#include "adapters/bridge.h"
#include "adapters/convert.h"

namespace kirova::app::adapters {
namespace {

// Takes remote-host requests from the models to the core and brings the answers back. Each method
// copies its converted arguments into a closure for the bridge, which runs it on the shared pool
// and converts the answer once the waiting task resumes. Calls that can fail give an EngineResult;
// the two plain listings give bare vectors. check_of gives the bridge a plain function to take as
// its converter, since the overloaded name to_app can't be deduced there by itself.
models::HostCheck check_of(core::HostCheck check) { return to_app(check); }

}  // namespace

EngineAgentSources::EngineAgentSources(std::shared_ptr<models::BlockingPool> pool) : pool_(std::move(pool)) {}

QCoro::Task<std::vector<std::string>> EngineAgentSources::ssh_config_hosts() {
  return off_the_main_thread(
      pool_, [] { return core::ssh_config_hosts(); }, [](QList<QString> hosts) { return to_app(hosts); });
}

QCoro::Task<models::EngineResult<void>> EngineAgentSources::set_remote_hosts(
    std::vector<models::RemoteHost> hosts) {
  QList<core::RemoteHost> list;
  for (const auto& host : hosts) list.push_back(to_core(host));
  // The closure owns a copy of the list because this method isn't a coroutine: its locals are gone
  // once it returns, while the work may still be queued.
  return off_the_callers_thread(pool_, [list] { return core::set_remote_hosts(list); });
}

QCoro::Task<std::vector<models::HostStatus>> EngineAgentSources::remote_status() {
  return off_the_main_thread(
      pool_, [] { return core::remote_status(); },
      [](QList<core::HostStatus> statuses) { return to_app_list<models::HostStatus>(statuses); });
}

QCoro::Task<models::EngineResult<models::HostCheck>> EngineAgentSources::check_host(models::RemoteHost host) {
  return off_the_callers_thread(
      pool_, [host = to_core(host)] { return core::check_remote_host(host); }, check_of);
}

QCoro::Task<models::EngineResult<models::HostCheck>> EngineAgentSources::set_up_key_login(
    models::RemoteHost host, std::string password) {
  // The password lives in this one closure and nowhere else.
  return off_the_callers_thread(
      pool_,
      [host = to_core(host), password = QString::fromStdString(password)] {
        return core::set_up_key_login(host, password);
      },
      check_of);
}

QCoro::Task<models::EngineResult<std::string>> EngineAgentSources::public_key() {
  // The line isn't trimmed, so a space or newline at its end reaches the caller too.
  return off_the_callers_thread(
      pool_, [] { return core::ssh_public_key(); }, [](QString line) { return line.toStdString(); });
}

QCoro::Task<models::EngineResult<void>> EngineAgentSources::forget_host_key(models::RemoteHost host) {
  return off_the_callers_thread(pool_, [host = to_core(host)] { return core::forget_host_key(host); });
}

}  // namespace kirova::app::adapters
