// Fakes of the engine and of a running cast for the models' tests: each call is recorded, and the
// calls a test needs to hold stay outstanding until the test completes them.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "models/async.h"
#include "models/engine.h"

namespace kirova::models::testing {

// The outcome of one outstanding call, completed by the test; the caller resumes on the next loop turn.
template <class T>
class Reply {
 public:
  Reply() : state_(std::make_shared<State>()) {}
  bool done() const { return state_->done.done(); }
  void complete(T value) const {
    state_->value = std::move(value);
    state_->done.complete();
  }
  QCoro::Task<T> result() const {
    auto state = state_;
    co_await state->done.wait();
    co_return std::move(*state->value);
  }

 private:
  struct State {
    std::optional<T> value;
    Completion done;
  };
  std::shared_ptr<State> state_;
};

using VoidReply = Reply<EngineResult<void>>;

class FakeCastSession : public CastSession {
 public:
  // Every call in order: "face <id>[/<style>]", "sessions", "care", "data <key>=<json>", "stop".
  std::vector<std::string> calls;
  CastSnapshot snapshot;  // what status() reads
  // Refusals by call kind ("face", "sessions", "care", "data <key>"), with the error's message.
  std::map<std::string, std::string> refuse;
  // When set, face, sessions, care and data calls wait in `held` until the test completes them.
  bool hold = false;
  std::deque<VoidReply> held;
  int stops = 0;
  std::vector<Showing> faces;
  std::vector<SessionFilter> filters;
  std::optional<std::string> frame;  // what current_frame() gives
  int status_calls = 0;
  int frame_calls = 0;
  // When set, status() waits in `held_status` until the test completes it.
  bool hold_status = false;
  std::deque<Reply<bool>> held_status;

  QCoro::Task<CastSnapshot> status() override;
  QCoro::Task<EngineResult<void>> set_face(Showing showing) override;
  QCoro::Task<EngineResult<void>> set_sessions(SessionFilter filter) override;
  QCoro::Task<EngineResult<void>> set_data(std::string key, std::string json) override;
  QCoro::Task<EngineResult<void>> set_care(OptionValues care) override;
  QCoro::Task<std::optional<std::string>> current_frame() override;
  QCoro::Task<EngineResult<void>> stop() override;

  // Completes the oldest held call with success, or with the refusal's message.
  void release(std::optional<std::string> refusal = std::nullopt);

 private:
  QCoro::Task<EngineResult<void>> answer(std::string call, std::string kind);
};

struct PendingStart {
  TV tv;
  Showing showing;
  SessionFilter sessions;
  OptionValues care;
  std::uint16_t port = 0;  // as asked
  Reply<EngineResult<StartedCast>> reply;
};

class FakeEngine final : public Engine {
 public:
  std::deque<Reply<EngineResult<std::vector<TV>>>> searches;  // outstanding searches, oldest first
  int search_calls = 0;
  std::deque<Reply<EngineResult<std::vector<std::string>>>> listens;  // outstanding waits for announcements
  std::deque<PendingStart> starts;                                    // outstanding starts, oldest first
  std::vector<Face> faces;
  std::vector<FaceOption> care;
  int list_calls = 0;
  std::optional<std::string> list_error;  // when set, listing fails with it
  // Deletions in call order; a face whose id is in `refuse_delete` fails with that message, any other
  // leaves `faces`. `on_delete` sees each id as the deletion starts.
  std::vector<std::string> deleted;
  std::map<std::string, std::string> refuse_delete;
  std::function<void(const std::string&)> on_delete;
  // When set, each deletion waits in `held_deletes` until the test completes it.
  bool hold_deletes = false;
  std::deque<Reply<bool>> held_deletes;
  // Previews in call order; `draw` decides each outcome (by default the same small JPEG). When
  // `hold_previews` is set, each waits in `held_previews` until the test completes it.
  std::vector<Showing> previews;
  std::function<EngineResult<std::string>(const Showing&)> draw;
  bool hold_previews = false;
  std::deque<Reply<EngineResult<std::string>>> held_previews;
  // A start that asks for a busy port (or for 0) gets `any_port`.
  std::set<std::uint16_t> busy_ports;
  std::uint16_t any_port = 40000;

  QCoro::Task<EngineResult<std::vector<TV>>> discover_tvs(Duration timeout) override;
  QCoro::Task<EngineResult<std::vector<std::string>>> await_announcements(Duration listening) override;
  QCoro::Task<EngineResult<std::vector<Face>>> list_faces() override;
  QCoro::Task<EngineResult<void>> delete_user_face(std::string id) override;
  QCoro::Task<EngineResult<std::string>> preview(Showing showing, std::map<std::string, std::string> data,
                                                 SessionFilter sessions) override;
  QCoro::Task<std::vector<FaceOption>> care_options() override;
  QCoro::Task<EngineResult<StartedCast>> start_cast(TV tv, Showing showing, SessionFilter sessions,
                                                    OptionValues care, std::uint16_t port) override;

  // Completes the oldest outstanding search.
  void answer_search(EngineResult<std::vector<TV>> result);
  // Completes the oldest outstanding wait for announcements.
  void announce(EngineResult<std::vector<std::string>> heard);
  // Completes every outstanding search and wait with nothing found, so a controller that is gone leaves
  // no coroutine waiting.
  void answer_outstanding();
  // Completes an outstanding start (the oldest by default) with a new session, which it returns.
  std::shared_ptr<FakeCastSession> answer_start(std::size_t index = 0);
  void refuse_start(std::string message, std::size_t index = 0);
};

}  // namespace kirova::models::testing
