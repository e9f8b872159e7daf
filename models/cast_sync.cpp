// Keeping the running cast in step: one coalescing loop sends the face, the session filter, TV care and
// the data keys (in ascending order) that differ from what the session last received.
#include <set>

#include "models/cast_controller.h"

namespace kirova::models {

namespace {

std::optional<std::string> entry(const std::map<std::string, std::string>& map, const std::string& key) {
  auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> outcome(const EngineResult<void>& result) {
  if (result) return std::nullopt;
  return error_text(result.error());
}

}  // namespace

QCoro::Task<> CastController::sync() {
  if (syncing_) {
    sync_again_ = true;
    co_return;
  }
  co_await run_sync();
}

QCoro::Task<> CastController::run_sync() {
  QPointer<CastController> self(this);
  syncing_ = true;
  // Each pass re-reads the wishes at every step; a changed generation drops the call's outcome and starts
  // over.
  while (true) {
    sync_again_ = false;
    if (!session_) break;
    auto session = session_;
    const auto generation = generation_;

    if (showing_ != sent_.showing) {
      auto value = showing_;
      auto result = co_await session->set_face(value);
      if (!self) co_return;
      if (generation_ != generation) continue;
      sent_.showing = std::move(value);
      set_show_error(outcome(result));
    }

    if (sessions_ != sent_.sessions) {
      auto value = sessions_;
      auto result = co_await session->set_sessions(value);
      if (!self) co_return;
      if (generation_ != generation) continue;
      sent_.sessions = std::move(value);
      set_sessions_error(outcome(result));
    }

    if (care_ != sent_.care) {
      auto value = care_;
      auto result = co_await session->set_care(value);
      if (!self) co_return;
      if (generation_ != generation) continue;
      sent_.care = std::move(value);
      set_care_error(outcome(result));
    }

    std::set<std::string> keys;
    for (const auto& [key, text] : data_) keys.insert(key);
    for (const auto& [key, text] : sent_.data) keys.insert(key);
    bool restart = false;
    for (const auto& key : keys) {
      auto wanted = entry(data_, key);
      if (wanted == entry(sent_.data, key)) continue;
      auto result = co_await session->set_data(key, wanted.value_or("null"));
      if (!self) co_return;
      if (generation_ != generation) {
        restart = true;
        break;
      }
      if (wanted) {
        sent_.data[key] = *wanted;
      } else {
        sent_.data.erase(key);
      }
      auto errors = data_errors_;
      if (auto failed = outcome(result)) {
        errors[key] = *failed;
      } else {
        errors.erase(key);
      }
      set_data_errors(std::move(errors));
    }
    if (restart) continue;
    if (!sync_again_) break;
  }
  syncing_ = false;
}

QCoro::Task<> CastController::set_sessions(SessionFilter filter) {
  if (filter == sessions_) co_return;
  sessions_ = std::move(filter);
  emit sessions_changed();
  co_await sync();
}

QCoro::Task<> CastController::set_data(std::string key, std::optional<std::string> json) {
  if (json == entry(data_, key)) co_return;
  if (json) {
    data_[key] = *json;
  } else {
    data_.erase(key);
  }
  emit data_changed();
  co_await sync();
}

}  // namespace kirova::models
