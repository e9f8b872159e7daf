// The one object of the application that talks to the casting engine: it finds televisions, owns the
// running cast, maps the engine's readings to what the windows show and keeps the cast in step.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "models/async.h"
#include "models/engine.h"
#include "models/faces.h"
#include "models/store.h"

namespace kirova::models {

// Why a cast ended badly.
struct CastFailure {
  enum class Kind { engine, did_not_start, tv_stopped };
  Kind kind = Kind::did_not_start;
  std::string message;  // the error's text, for `engine` only

  static CastFailure engine(std::string message) { return {Kind::engine, std::move(message)}; }
  static CastFailure did_not_start() { return {Kind::did_not_start, {}}; }
  static CastFailure tv_stopped() { return {Kind::tv_stopped, {}}; }
  bool operator==(const CastFailure&) const = default;
};

// The cast as the windows see it.
struct CastState {
  enum class Kind { scheduled_off, recovering, failed, idle, connecting, casting };
  Kind kind = Kind::idle;
  std::string resumes_at;  // `scheduled_off`
  Recovery recovery;       // `recovering`
  CastFailure failure;     // `failed`

  static CastState scheduled_off(std::string at) { return {Kind::scheduled_off, std::move(at), {}, {}}; }
  static CastState recovering(Recovery why) { return {Kind::recovering, {}, std::move(why), {}}; }
  static CastState failed(CastFailure why) { return {Kind::failed, {}, {}, std::move(why)}; }
  static CastState idle() { return {}; }
  static CastState connecting() { return {Kind::connecting, {}, {}, {}}; }
  static CastState casting() { return {Kind::casting, {}, {}, {}}; }
  bool operator==(const CastState&) const = default;
};

// Local-network access as discovery sees it. Linux asks no such permission, so it only turns `blocked`
// when a search fails as `search_was_blocked` tells (a firewall rule, no route to the network).
enum class NetworkAccess { unknown, allowed, blocked };

struct Timing {
  Duration discovery_timeout = std::chrono::seconds(2);
  Duration refresh_while_open = std::chrono::seconds(3);
  Duration refresh_in_background = std::chrono::seconds(60);
  // Each wait for televisions announcing themselves; between two, the listener is closed a moment.
  Duration announcement_window = std::chrono::seconds(2);
  Duration forget_after = std::chrono::seconds(300);
  Duration status_every = std::chrono::seconds(1);
  Duration connect_timeout = std::chrono::seconds(60);
};

struct TVFailure {
  std::string id;
  CastFailure reason;
  bool operator==(const TVFailure&) const = default;
};

// What the running session last received.
struct Sent {
  Showing showing;
  SessionFilter sessions{2.0, std::nullopt};
  std::map<std::string, std::string> data;
  OptionValues care;
};

class CastController final : public QObject {
  Q_OBJECT

 public:
  CastController(std::shared_ptr<Engine> engine, std::shared_ptr<Store> store, Timing timing,
                 std::shared_ptr<Clock> clock, QObject* parent = nullptr);
  ~CastController() override;

  const std::vector<TV>& tvs() const { return tvs_; }
  bool is_searching() const { return is_searching_; }
  NetworkAccess network_access() const { return network_access_; }
  const std::optional<TV>& active_tv() const { return active_tv_; }
  bool menu_is_open() const { return menu_is_open_; }
  void set_menu_is_open(bool open);
  bool finding_tvs() const { return finding_tvs_; }
  void set_finding_tvs(bool finding);
  const Showing& showing() const { return showing_; }
  void set_showing(Showing showing);
  const SessionFilter& sessions() const { return sessions_; }
  const std::map<std::string, std::string>& data() const { return data_; }
  const OptionValues& care() const { return care_; }
  void set_care(OptionValues care);
  const std::optional<std::string>& show_error() const { return show_error_; }
  const std::map<std::string, std::string>& data_errors() const { return data_errors_; }
  const std::optional<std::string>& sessions_error() const { return sessions_error_; }
  const std::optional<std::string>& care_error() const { return care_error_; }
  const CastState& active_state() const { return active_state_; }
  const std::optional<TVFailure>& failure() const { return failure_; }
  const std::set<std::string>& answered() const { return answered_; }

  // Awaited before every start; the faces model installs one that loads the faces first. A model that
  // installs its own runs the hook it found first.
  const std::function<QCoro::Task<>()>& will_cast() const { return will_cast_; }
  void set_will_cast(std::function<QCoro::Task<>()> hook) { will_cast_ = std::move(hook); }
  const std::shared_ptr<CastSession>& session() const { return session_; }
  std::int64_t generation() const { return generation_; }

  // Cancels the discovery loop and starts a new one, which searches at once; the first call also starts
  // listening for televisions that announce themselves, each new one searched for at once.
  void restart_discovery();
  CastState state(const TV& tv) const;
  bool did_answer(const TV& tv) const { return answered_.contains(tv.id()); }
  // The set a cast that ran when the app last ended will start again on, until its set answers.
  std::optional<TV> resuming_on() const {
    if (resume_tried_ || active_tv_ || !store_->resume_cast()) return std::nullopt;
    return store_->last_tv();
  }

  // The menu's click: stops the active television, or casts to it (again, when its remote stopped it).
  QCoro::Task<> toggle(TV tv);
  // Returns once the start is settled: started and first synchronised, refused or abandoned.
  QCoro::Task<> cast_to(TV tv);
  // Ends the cast; returns when every start in flight has finished and every stop has completed.
  QCoro::Task<> stop();
  // Sends what differs to the running session; while a pass runs, asks for one more and returns.
  QCoro::Task<> sync();
  QCoro::Task<> set_sessions(SessionFilter filter);
  // None removes the key (the session then receives "null").
  QCoro::Task<> set_data(std::string key, std::optional<std::string> json);

 signals:
  void tvs_changed();
  void is_searching_changed();
  void network_access_changed();
  void active_tv_changed();
  void menu_is_open_changed();
  void finding_tvs_changed();
  void showing_changed();
  void sessions_changed();
  void data_changed();
  void care_changed();
  void show_error_changed();
  void data_errors_changed();
  void sessions_error_changed();
  void care_error_changed();
  void active_state_changed();
  void failure_changed();  // on every set
  void answered_changed();
  void resuming_changed();

 private:
  static QCoro::Task<> discovery_loop(QPointer<CastController> self, CancelToken token,
                                      std::shared_ptr<Clock> clock);
  static QCoro::Task<> announcement_loop(QPointer<CastController> self, CancelToken token,
                                         std::shared_ptr<Clock> clock);
  static QCoro::Task<> status_loop(QPointer<CastController> self, CancelToken token,
                                   std::shared_ptr<Clock> clock, Duration every);
  static QCoro::Task<> stop_link(Completion previous, std::shared_ptr<CastSession> session, Completion done);

  QCoro::Task<> search();
  void merge(const std::vector<TV>& found);
  void set_tvs(std::vector<TV> tvs);
  void sort_tvs(std::vector<TV>& tvs) const;

  std::shared_ptr<CastSession> drop_session();
  Completion stop_session(std::shared_ptr<CastSession> session);
  QCoro::Task<> teardown(std::string tv_id, CastFailure reason);
  void start_status_loop();
  QCoro::Task<> poll_status();
  void start_finished();
  QCoro::Task<> run_sync();

  void set_is_searching(bool value);
  void set_network_access(NetworkAccess value);
  void set_active_tv(std::optional<TV> value);
  void set_active_state(CastState value);
  void set_failure(std::optional<TVFailure> value);
  void set_answered(std::set<std::string> value);
  void set_show_error(std::optional<std::string> value);
  void set_sessions_error(std::optional<std::string> value);
  void set_care_error(std::optional<std::string> value);
  void set_data_errors(std::map<std::string, std::string> value);
  void update_answered();

  std::vector<TV> tvs_;
  bool resume_tried_ = false;
  bool is_searching_ = false;
  bool search_again_ = false;  // a television announced itself during a search
  NetworkAccess network_access_ = NetworkAccess::unknown;
  std::optional<TV> active_tv_;
  bool menu_is_open_ = false;
  bool finding_tvs_ = false;
  Showing showing_;
  SessionFilter sessions_;
  std::map<std::string, std::string> data_;
  OptionValues care_;
  std::optional<std::string> show_error_;
  std::map<std::string, std::string> data_errors_;
  std::optional<std::string> sessions_error_;
  std::optional<std::string> care_error_;
  std::function<QCoro::Task<>()> will_cast_;
  CastState active_state_;
  std::optional<TVFailure> failure_;
  std::set<std::string> answered_;

  std::map<std::string, Instant> last_seen_;
  std::shared_ptr<CastSession> session_;
  std::int64_t generation_ = 0;
  std::optional<Instant> connecting_since_;
  std::optional<Completion> stopping_;
  std::int64_t starts_in_flight_ = 0;
  std::vector<Completion> start_waiters_;
  std::optional<CancelToken> discovery_task_;
  std::optional<CancelToken> announcement_task_;
  std::optional<CancelToken> status_task_;
  Sent sent_;
  bool syncing_ = false;
  bool sync_again_ = false;

  std::shared_ptr<Engine> engine_;
  std::shared_ptr<Store> store_;
  Timing timing_;
  std::shared_ptr<Clock> clock_;
};

}  // namespace kirova::models
