// The cast controller's construction, its properties (each notifies only on change, the failure on every
// set), and the search for televisions: the discovery loop, one search and the merge of what it found.
#include "models/cast_controller.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

#include "models/observed.h"

namespace kirova::models {

namespace {

QCoro::Task<> do_nothing() { co_return; }

QCoro::Task<> resume_on(QPointer<CastController> self, TV tv) {
  if (self) co_await self->cast_to(std::move(tv));
}

// One set by its UDN where both have one (it keeps it across a new address or port), else by its
// address and name.
bool same_set(const TV& a, const TV& b) {
  if (!a.udn.empty() && !b.udn.empty()) return a.udn == b.udn;
  return a.host == b.host && a.name == b.name;
}

}  // namespace

CastController::CastController(std::shared_ptr<Engine> engine, std::shared_ptr<Store> store, Timing timing,
                               std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent),
      sessions_(SessionFilter::from(*store)),
      will_cast_(do_nothing),
      engine_(std::move(engine)),
      store_(std::move(store)),
      timing_(timing),
      clock_(std::move(clock)) {
  if (auto last = store_->last_tv()) tvs_.push_back(*last);
  showing_.face_id = store_->face_id().value_or(Defaults::face_id);
  auto settings = store_->face_settings();
  if (auto saved = settings.find(showing_.face_id); saved != settings.end()) {
    showing_.style_id = saved->second.style_id;
    showing_.options = saved->second.options;
  }
}

CastController::~CastController() {
  if (discovery_task_) discovery_task_->cancel();
  if (announcement_task_) announcement_task_->cancel();
  if (status_task_) status_task_->cancel();
}

void CastController::set_menu_is_open(bool open) {
  if (menu_is_open_ == open) return;
  menu_is_open_ = open;
  emit menu_is_open_changed();
  restart_discovery();
}

void CastController::set_finding_tvs(bool finding) {
  if (finding_tvs_ == finding) return;
  finding_tvs_ = finding;
  emit finding_tvs_changed();
  restart_discovery();
}

void CastController::set_showing(Showing showing) {
  assign(this, showing_, std::move(showing), &CastController::showing_changed);
}
void CastController::set_care(OptionValues care) {
  assign(this, care_, std::move(care), &CastController::care_changed);
}
void CastController::set_tvs(std::vector<TV> tvs) {
  assign(this, tvs_, std::move(tvs), &CastController::tvs_changed);
}
void CastController::set_is_searching(bool value) {
  assign(this, is_searching_, value, &CastController::is_searching_changed);
}
void CastController::set_network_access(NetworkAccess value) {
  assign(this, network_access_, value, &CastController::network_access_changed);
}
void CastController::set_active_tv(std::optional<TV> value) {
  assign(this, active_tv_, std::move(value), &CastController::active_tv_changed);
}
void CastController::set_active_state(CastState value) {
  // A cast that plays is taken up again at the next launch; one stopped on the set is not.
  if (value.kind == CastState::Kind::casting && !store_->resume_cast()) store_->set_resume_cast(true);
  if (value == CastState::recovering(Recovery::stopped_on_tv()) && store_->resume_cast())
    store_->set_resume_cast(false);
  assign(this, active_state_, std::move(value), &CastController::active_state_changed);
}
void CastController::set_failure(std::optional<TVFailure> value) {
  failure_ = std::move(value);
  emit failure_changed();
}
void CastController::set_answered(std::set<std::string> value) {
  assign(this, answered_, std::move(value), &CastController::answered_changed);
}
void CastController::set_show_error(std::optional<std::string> value) {
  assign(this, show_error_, std::move(value), &CastController::show_error_changed);
}
void CastController::set_sessions_error(std::optional<std::string> value) {
  assign(this, sessions_error_, std::move(value), &CastController::sessions_error_changed);
}
void CastController::set_care_error(std::optional<std::string> value) {
  assign(this, care_error_, std::move(value), &CastController::care_error_changed);
}
void CastController::set_data_errors(std::map<std::string, std::string> value) {
  assign(this, data_errors_, std::move(value), &CastController::data_errors_changed);
}

void CastController::update_answered() {
  std::set<std::string> ids;
  for (const auto& [id, seen] : last_seen_) ids.insert(id);
  set_answered(std::move(ids));
}

CastState CastController::state(const TV& tv) const {
  if (active_tv_ && active_tv_->id() == tv.id()) return active_state_;
  if (failure_ && failure_->id == tv.id()) return CastState::failed(failure_->reason);
  return CastState::idle();
}

void CastController::sort_tvs(std::vector<TV>& tvs) const {
  // The file browser's order: case-insensitive, digits as numbers. The C locale has no such collation,
  // so it collates as English.
  QLocale locale;
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  QCollator collator(locale);
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(tvs.begin(), tvs.end(), [&](const TV& a, const TV& b) {
    const int order = collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name));
    if (order != 0) return order < 0;
    return a.description_url < b.description_url;
  });
}

void CastController::restart_discovery() {
  if (discovery_task_) discovery_task_->cancel();
  CancelToken token;
  discovery_task_ = token;
  spawn([self = QPointer<CastController>(this), token, clock = clock_] {
    return discovery_loop(self, token, clock);
  });
  if (!announcement_task_) {
    CancelToken listening;
    announcement_task_ = listening;
    spawn([self = QPointer<CastController>(this), listening, clock = clock_] {
      return announcement_loop(self, listening, clock);
    });
  }
}

QCoro::Task<> CastController::announcement_loop(QPointer<CastController> self, CancelToken token,
                                                std::shared_ptr<Clock> clock) {
  while (true) {
    if (token.cancelled() || !self) co_return;
    auto engine = self->engine_;
    auto heard = co_await engine->await_announcements(self->timing_.announcement_window);
    if (token.cancelled() || !self) co_return;
    if (!heard) {
      // No listener here (the port refused, no network yet): the searches still find every set.
      if (!co_await clock->sleep(self->timing_.refresh_in_background, token)) co_return;
      continue;
    }
    const bool news = std::any_of(heard->begin(), heard->end(), [&](const std::string& url) {
      return std::none_of(self->tvs_.begin(), self->tvs_.end(),
                          [&](const TV& tv) { return tv.description_url == url; });
    });
    if (!news) continue;
    // A search running now goes round once more; else this loop searches (the search finds what it
    // would hear meanwhile).
    if (self->is_searching_) {
      self->search_again_ = true;
    } else {
      co_await self->search();
    }
  }
}

QCoro::Task<> CastController::discovery_loop(QPointer<CastController> self, CancelToken token,
                                             std::shared_ptr<Clock> clock) {
  while (true) {
    if (token.cancelled() || !self) co_return;
    co_await self->search();
    if (token.cancelled() || !self) co_return;
    const auto wait = self->menu_is_open_ || self->finding_tvs_ ? self->timing_.refresh_while_open
                                                                : self->timing_.refresh_in_background;
    const bool ran_out = co_await clock->sleep(wait, token);
    if (!ran_out) co_return;
  }
}

QCoro::Task<> CastController::search() {
  // A search of an earlier loop may still run: the engine's search cannot be cancelled.
  if (is_searching_) co_return;
  set_is_searching(true);
  QPointer<CastController> self(this);
  auto engine = engine_;
  do {
    search_again_ = false;
    auto found = co_await engine->discover_tvs(timing_.discovery_timeout);
    if (!self) co_return;
    if (found) {
      set_network_access(NetworkAccess::allowed);
      merge(*found);
    } else if (search_was_blocked(found.error())) {
      set_network_access(NetworkAccess::blocked);
    }
  } while (search_again_);
  set_is_searching(false);
}

void CastController::merge(const std::vector<TV>& found) {
  const Instant now = clock_->now();
  std::set<std::string> found_ids;
  for (const auto& tv : found) found_ids.insert(tv.id());
  for (const auto& tv : found) {
    last_seen_[tv.id()] = now;
    update_answered();
  }

  // The stored television may answer under a new description URL.
  auto stored = store_->last_tv();
  if (stored && !found_ids.contains(stored->id())) {
    auto renamed =
        std::find_if(found.begin(), found.end(), [&](const TV& tv) { return same_set(tv, *stored); });
    if (renamed != found.end()) {
      store_->set_last_tv(*renamed);
      stored = *renamed;
    }
  }

  // A cast that ran when the app last ended starts again once its set answers, at most once a launch.
  if (!resume_tried_ && store_->resume_cast() && stored && !active_tv_) {
    auto again =
        std::find_if(found.begin(), found.end(), [&](const TV& tv) { return same_set(tv, *stored); });
    if (again != found.end()) {
      resume_tried_ = true;
      emit resuming_changed();
      spawn([self = QPointer<CastController>(this), tv = *again] { return resume_on(self, tv); });
    }
  }

  // The set being cast to keeps its one row when it answers at a new address or port: the cast follows
  // it by its UDN, and the entry found would be a second row for the same set.
  std::vector<TV> list;
  const bool active_moved = active_tv_ && !found_ids.contains(active_tv_->id());
  for (const auto& tv : found) {
    if (active_moved && same_set(tv, *active_tv_)) {
      last_seen_[active_tv_->id()] = now;
      update_answered();
      continue;
    }
    list.push_back(tv);
  }
  for (const auto& tv : tvs_) {
    if (found_ids.contains(tv.id())) continue;
    bool stays;
    if (active_tv_ && active_tv_->id() == tv.id()) {
      stays = true;
    } else if (std::any_of(found.begin(), found.end(), [&](const TV& f) { return same_set(f, tv); })) {
      stays = false;
    } else {
      auto seen = last_seen_.find(tv.id());
      stays = (seen != last_seen_.end() && now - seen->second < timing_.forget_after) ||
              (stored && stored->id() == tv.id());
    }
    if (stays) list.push_back(tv);
  }

  for (auto entry = last_seen_.begin(); entry != last_seen_.end();) {
    if (now - entry->second >= timing_.forget_after) {
      entry = last_seen_.erase(entry);
      update_answered();
    } else {
      ++entry;
    }
  }

  sort_tvs(list);
  set_tvs(std::move(list));
}

}  // namespace kirova::models
