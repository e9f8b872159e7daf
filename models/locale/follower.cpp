// The locale follower and the notice board it listens on. A notice may come from any thread; the
// follower's own work always runs in a task on the main loop, which holds it weakly.
#include "models/locale/follower.h"

namespace kirova::models {

std::uint64_t LocaleNotices::subscribe(Handler handler) {
  std::lock_guard lock(mutex_);
  const auto id = next_id_++;
  handlers_.emplace(id, std::move(handler));
  return id;
}

void LocaleNotices::post() {
  std::vector<Handler> handlers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, handler] : handlers_) handlers.push_back(handler);
  }
  for (const auto& handler : handlers) handler();
}

LocaleFollower::LocaleFollower(LocaleSource locale, LocaleNotices& center, Apply apply, Relabel relabel)
    : locale_(std::move(locale)), center_(center), apply_(std::move(apply)), relabel_(std::move(relabel)) {}

void LocaleFollower::start() {
  if (observer_) return;
  QPointer<LocaleFollower> self(this);
  observer_ = center_.subscribe([self] { post([self] { follow_notice(self); }); });
  update();
}

bool LocaleFollower::update() {
  auto format = LocaleFormat::of(locale_());
  if (last_ && *last_ == format) return false;
  last_ = std::move(format);
  apply_(*last_);
  return true;
}

QCoro::Task<> LocaleFollower::locale_changed() {
  if (!update()) co_return;
  co_await relabel_();
}

QCoro::Task<> LocaleFollower::follow_notice(QPointer<LocaleFollower> follower) {
  if (!follower) co_return;
  co_await follower->locale_changed();
}

}  // namespace kirova::models
