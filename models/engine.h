// What the models know of the casting engine: the values that cross to it and the two interfaces through
// which they reach it (Engine for faces, previews and starts; CastSession for one running cast).
#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "models/async.h"
#include "models/faces.h"

namespace kirova::models {

class Store;

// A DLNA television found on the network; lists are keyed by `id()`, equality covers every field.
struct TV {
  std::string name;
  std::string host;
  std::string description_url;
  std::string udn;  // empty when the set gave none (or a stored record predates it)

  const std::string& id() const { return description_url; }
  bool operator==(const TV&) const = default;
};

nlohmann::json to_json(const TV& tv);
std::optional<TV> tv_from_json(const nlohmann::json& json);

// Which coding-agent sessions faces see: no `agents` means every agent, an empty list none.
struct SessionFilter {
  double hours = 2.0;
  std::optional<std::vector<std::string>> agents;

  // The filter the settings say: the known agents that are not hidden, and the session window.
  static SessionFilter from(const Store& store);
  bool operator==(const SessionFilter&) const = default;
};

inline constexpr const char* kAgentIds[] = {"claude_code", "codex"};

// Why a cast is recovering; only `reconnecting` is an active recast.
struct Recovery {
  enum class Kind { tv_refused, reconnecting, stopped_on_tv, tv_unreachable };
  Kind kind = Kind::reconnecting;
  std::string message;  // what the television said, for `tv_refused` only

  static Recovery tv_refused(std::string message) { return {Kind::tv_refused, std::move(message)}; }
  static Recovery reconnecting() { return {Kind::reconnecting, {}}; }
  static Recovery stopped_on_tv() { return {Kind::stopped_on_tv, {}}; }
  static Recovery tv_unreachable() { return {Kind::tv_unreachable, {}}; }
  bool operator==(const Recovery&) const = default;
};

// One reading of a running cast.
struct CastSnapshot {
  struct Phase {
    enum class Kind { recovering, scheduled_off, connecting, casting, stopped };
    Kind kind = Kind::connecting;
    Recovery recovery;       // for `recovering`
    std::string resumes_at;  // for `scheduled_off`

    static Phase recovering(Recovery why) { return {Kind::recovering, std::move(why), {}}; }
    static Phase scheduled_off(std::string resumes_at) {
      return {Kind::scheduled_off, {}, std::move(resumes_at)};
    }
    static Phase connecting() { return {Kind::connecting, {}, {}}; }
    static Phase casting() { return {Kind::casting, {}, {}}; }
    static Phase stopped() { return {Kind::stopped, {}, {}}; }
    bool operator==(const Phase&) const = default;
  };

  Phase phase;
  std::string tv_state;
  std::optional<std::string> last_error;
  std::uint64_t redraws = 0;

  bool operator==(const CastSnapshot&) const = default;
};

// A failure of the engine side, in words for people, shown unchanged.
struct EngineError {
  std::string message;

  bool operator==(const EngineError&) const = default;
};

template <class T>
using EngineResult = std::expected<T, EngineError>;

// The text a window shows for an error.
inline const std::string& error_text(const EngineError& error) { return error.message; }

// Whether a failed search for televisions was kept off the local network: a firewall rule of this
// computer refused the datagram (EPERM), or no route reaches the group (ENETUNREACH, EHOSTUNREACH). The
// core writes the number as "(os error N)".
bool search_was_blocked(const EngineError& error);

// One running cast, held by the cast controller alone. Every call is made on the main thread and
// must not block it; the blocking work happens elsewhere.
class CastSession {
 public:
  virtual ~CastSession() = default;
  virtual QCoro::Task<CastSnapshot> status() = 0;
  virtual QCoro::Task<EngineResult<void>> set_face(Showing showing) = 0;
  virtual QCoro::Task<EngineResult<void>> set_sessions(SessionFilter filter) = 0;
  // The JSON text "null" removes the key.
  virtual QCoro::Task<EngineResult<void>> set_data(std::string key, std::string json) = 0;
  virtual QCoro::Task<EngineResult<void>> set_care(OptionValues care) = 0;
  virtual QCoro::Task<std::optional<std::string>> current_frame() = 0;
  // Stops the television when it shows the stream and ends the cast; again, it does nothing more.
  virtual QCoro::Task<EngineResult<void>> stop() = 0;
};

// A started cast. (A bare pointer in the result would let QCoro's null checks of its coroutine handle
// reach std::expected's comparisons, which GCC 12 cannot resolve.)
struct StartedCast {
  std::shared_ptr<CastSession> session;
  std::uint16_t port = 0;  // the stream's own, 0 when unknown
};

// The engine as the models use it: finding televisions, faces, previews, TV care's settings, starts.
class Engine {
 public:
  virtual ~Engine() = default;
  // A search kept off the local network fails as `search_was_blocked` tells.
  virtual QCoro::Task<EngineResult<std::vector<TV>>> discover_tvs(Duration timeout) = 0;
  // The description URLs of televisions that announced themselves (coming up) within `listening`: the
  // first heard and any right behind it, none when no one did.
  virtual QCoro::Task<EngineResult<std::vector<std::string>>> await_announcements(Duration listening) = 0;
  virtual QCoro::Task<EngineResult<std::vector<Face>>> list_faces() = 0;
  virtual QCoro::Task<EngineResult<void>> delete_user_face(std::string id) = 0;
  // JPEG bytes of one frame of the face as it would be cast now.
  virtual QCoro::Task<EngineResult<std::string>> preview(Showing showing,
                                                         std::map<std::string, std::string> data,
                                                         SessionFilter sessions) = 0;
  virtual QCoro::Task<std::vector<FaceOption>> care_options() = 0;
  // Completes once the television has accepted the stream. The stream listens on `port` when it is
  // free, else (and for 0) on any free port.
  virtual QCoro::Task<EngineResult<StartedCast>> start_cast(TV tv, Showing showing, SessionFilter sessions,
                                                            OptionValues care, std::uint16_t port) = 0;
};

}  // namespace kirova::models
