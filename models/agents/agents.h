// The coding agents whose sessions faces show, what the core reports of a remote host's connection and of
// one try of a host, and the interface through which the models reach the core's ssh and session calls.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/engine.h"
#include "models/values.h"

namespace kirova::models {

// In the order settings list them; the identifiers are the ones the core's session filter takes.
enum class Agent { claude_code, codex };

inline constexpr std::array<Agent, 2> kAllAgents = {Agent::claude_code, Agent::codex};

std::string_view agent_id(Agent agent);
std::optional<Agent> agent_from_id(std::string_view id);
// The JSON form is the identifier as a string.
nlohmann::json to_json(Agent agent);
std::optional<Agent> agent_from_json(const nlohmann::json& json);

// One followed host's connection, as the core reports it.
struct HostStatus {
  enum class State {
    connecting,   // not connected yet and no failure yet
    connected,    //
    unreachable,  // the connection failed or dropped; the core retries
    auth_failed,  // keys refused or host key not trusted yet; the core retries rarely
  };

  std::string alias;  // the host's key
  State state = State::connecting;
  std::optional<QDateTime> last_seen;
  std::optional<std::string> error;  // what ssh said when it last failed

  bool operator==(const HostStatus&) const = default;
};

// What trying a host once found.
struct HostCheck {
  enum class Outcome {
    connected,         // logged in with a key, without a prompt
    unreachable,       // no connection
    needs_key,         // it answered but took none of this computer's keys
    host_key_changed,  // its host key isn't the one saved here
    wrong_password,    // key set-up only: the host turned the password down
    passwords_off,     // key set-up only: the host takes no passwords
  };

  Outcome outcome = Outcome::unreachable;
  std::optional<std::string> message;  // what ssh said, when it didn't connect
  std::optional<std::string> user;     // who it logged in as, when connected
  std::vector<std::string> agents;     // agent identifiers that keep sessions there, when connected

  bool operator==(const HostCheck&) const = default;
};

// The core's ssh and session calls. Every call is made on the main thread and must not block it; the
// blocking work happens elsewhere. The agents model uses the first three, the host editor the rest.
class AgentSources {
 public:
  virtual ~AgentSources() = default;
  // The host aliases of the user's SSH configuration and the files it includes; empty when there is none.
  virtual QCoro::Task<std::vector<std::string>> ssh_config_hosts() = 0;
  // Follows the enabled hosts of the list, in order, each known by its key; a refusal changes nothing.
  virtual QCoro::Task<EngineResult<void>> set_remote_hosts(std::vector<RemoteHost> hosts) = 0;
  // Each followed host's status, in the order last given, under the host's key.
  virtual QCoro::Task<std::vector<HostStatus>> remote_status() = 0;
  // Tries the host once without prompting (saving a first-seen host key); fails only for a host that
  // `set_remote_hosts` would refuse. May take a minute.
  virtual QCoro::Task<EngineResult<HostCheck>> check_host(RemoteHost host) = 0;
  // Logs in once with the password, installs this computer's public key, then tries as `check_host`.
  // Fails only for a problem here (no key, and none could be made). The password is not kept.
  virtual QCoro::Task<EngineResult<HostCheck>> set_up_key_login(RemoteHost host, std::string password) = 0;
  // This computer's SSH public key, one line, made when there is none.
  virtual QCoro::Task<EngineResult<std::string>> public_key() = 0;
  // Forgets the saved host key, so that the next try saves the new one.
  virtual QCoro::Task<EngineResult<void>> forget_host_key(RemoteHost host) = 0;
};

}  // namespace kirova::models
