// The fake engine and session: recorded calls, scripted refusals, outstanding replies for the tests.
#include "models/testing/fakes.h"

namespace kirova::models::testing {

// Each reply returns a copy: QCoro's `co_return member;` moves from the member.
QCoro::Task<CastSnapshot> FakeCastSession::status() {
  ++status_calls;
  if (hold_status) {
    Reply<bool> reply;
    held_status.push_back(reply);
    co_await reply.result();
  }
  auto copy = snapshot;
  co_return copy;
}

QCoro::Task<EngineResult<void>> FakeCastSession::answer(std::string call, std::string kind) {
  calls.push_back(std::move(call));
  if (hold) {
    VoidReply reply;
    held.push_back(reply);
    auto result = co_await reply.result();
    co_return result;
  }
  auto refusal = refuse.find(kind);
  if (refusal != refuse.end()) co_return std::unexpected(EngineError{refusal->second});
  co_return EngineResult<void>{};
}

QCoro::Task<EngineResult<void>> FakeCastSession::set_face(Showing showing) {
  faces.push_back(showing);
  std::string call = "face " + showing.face_id;
  if (showing.style_id) call += "/" + *showing.style_id;
  return answer(std::move(call), "face");
}

QCoro::Task<EngineResult<void>> FakeCastSession::set_sessions(SessionFilter filter) {
  filters.push_back(std::move(filter));
  return answer("sessions", "sessions");
}

QCoro::Task<EngineResult<void>> FakeCastSession::set_data(std::string key, std::string json) {
  return answer("data " + key + "=" + json, "data " + key);
}

QCoro::Task<EngineResult<void>> FakeCastSession::set_care(OptionValues) { return answer("care", "care"); }

QCoro::Task<std::optional<std::string>> FakeCastSession::current_frame() {
  ++frame_calls;
  auto copy = frame;
  co_return copy;
}

QCoro::Task<EngineResult<void>> FakeCastSession::stop() {
  calls.push_back("stop");
  ++stops;
  co_return EngineResult<void>{};
}

void FakeCastSession::release(std::optional<std::string> refusal) {
  auto reply = held.front();
  held.pop_front();
  if (refusal) {
    reply.complete(std::unexpected(EngineError{*refusal}));
  } else {
    reply.complete(EngineResult<void>{});
  }
}

QCoro::Task<EngineResult<std::vector<TV>>> FakeEngine::discover_tvs(Duration) {
  ++search_calls;
  Reply<EngineResult<std::vector<TV>>> reply;
  searches.push_back(reply);
  auto result = co_await reply.result();
  co_return result;
}

QCoro::Task<EngineResult<std::vector<std::string>>> FakeEngine::await_announcements(Duration) {
  Reply<EngineResult<std::vector<std::string>>> reply;
  listens.push_back(reply);
  auto result = co_await reply.result();
  co_return result;
}

QCoro::Task<EngineResult<std::vector<Face>>> FakeEngine::list_faces() {
  ++list_calls;
  if (list_error) co_return std::unexpected(EngineError{*list_error});
  auto copy = faces;
  co_return copy;
}

QCoro::Task<EngineResult<void>> FakeEngine::delete_user_face(std::string id) {
  deleted.push_back(id);
  if (on_delete) on_delete(id);
  if (hold_deletes) {
    Reply<bool> reply;
    held_deletes.push_back(reply);
    co_await reply.result();
  }
  auto refusal = refuse_delete.find(id);
  if (refusal != refuse_delete.end()) co_return std::unexpected(EngineError{refusal->second});
  std::erase_if(faces, [&](const Face& face) { return face.id == id; });
  co_return EngineResult<void>{};
}

QCoro::Task<EngineResult<std::string>> FakeEngine::preview(Showing showing,
                                                           std::map<std::string, std::string>,
                                                           SessionFilter) {
  previews.push_back(showing);
  if (hold_previews) {
    Reply<EngineResult<std::string>> reply;
    held_previews.push_back(reply);
    auto result = co_await reply.result();
    co_return result;
  }
  if (draw) co_return draw(showing);
  co_return std::string("\xff\xd8\xff\xd9");
}

QCoro::Task<std::vector<FaceOption>> FakeEngine::care_options() {
  auto copy = care;
  co_return copy;
}

QCoro::Task<EngineResult<StartedCast>> FakeEngine::start_cast(TV tv, Showing showing, SessionFilter sessions,
                                                              OptionValues care, std::uint16_t port) {
  Reply<EngineResult<StartedCast>> reply;
  starts.push_back(
      PendingStart{std::move(tv), std::move(showing), std::move(sessions), std::move(care), port, reply});
  auto result = co_await reply.result();
  co_return result;
}

void FakeEngine::answer_search(EngineResult<std::vector<TV>> result) {
  auto reply = searches.front();
  searches.pop_front();
  reply.complete(std::move(result));
}

void FakeEngine::announce(EngineResult<std::vector<std::string>> heard) {
  auto reply = listens.front();
  listens.pop_front();
  reply.complete(std::move(heard));
}

void FakeEngine::answer_outstanding() {
  while (!searches.empty()) answer_search(std::vector<TV>{});
  while (!listens.empty()) announce(std::vector<std::string>{});
}

std::shared_ptr<FakeCastSession> FakeEngine::answer_start(std::size_t index) {
  auto session = std::make_shared<FakeCastSession>();
  auto start = starts.at(index);
  starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(index));
  const bool free = start.port != 0 && !busy_ports.contains(start.port);
  start.reply.complete(StartedCast{session, free ? start.port : any_port});
  return session;
}

void FakeEngine::refuse_start(std::string message, std::size_t index) {
  auto start = starts.at(index);
  starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(index));
  start.reply.complete(std::unexpected(EngineError{std::move(message)}));
}

}  // namespace kirova::models::testing
