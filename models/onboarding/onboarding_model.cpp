// The onboarding steps, the two waits of the find-TV step and the end of onboarding, which is recorded
// in the store so that it is offered only once.
#include "models/onboarding/onboarding_model.h"

#include <algorithm>

#include "models/observed.h"

namespace kirova::models {

OnboardingModel::OnboardingModel(CastController& cast, SettingsModel& settings, std::shared_ptr<Store> store,
                                 OnboardingTiming timing, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent),
      cast_(&cast),
      settings_(&settings),
      store_(std::move(store)),
      timing_(timing),
      clock_(std::move(clock)) {}

OnboardingModel::~OnboardingModel() {
  cancel_waits();
  stop_showing_thumbnails();
}

void OnboardingModel::stop_showing_thumbnails() {
  if (!shows_thumbnails_) return;
  shows_thumbnails_ = false;
  if (settings_) settings_->set_thumbnails_shown(false);
}

bool OnboardingModel::should_show() const { return !store_->onboarded() && !store_->last_tv(); }

std::optional<TV> OnboardingModel::chosen_tv() const {
  if (!cast_ || cast_->tvs().empty()) return std::nullopt;
  const auto& tvs = cast_->tvs();
  auto clicked = std::find_if(tvs.begin(), tvs.end(), [&](const TV& tv) { return tv.id() == clicked_id_; });
  return clicked != tvs.end() ? *clicked : tvs.front();
}

OnboardingModel::Search OnboardingModel::search() const {
  if (!cast_) return Search::looking;
  if (cast_->network_access() == NetworkAccess::blocked && waited_for_access_) return Search::blocked;
  if (!cast_->tvs().empty()) return Search::looking;
  return waited_for_tvs_ ? Search::nothing_found : Search::looking;
}

void OnboardingModel::click(const TV& tv) {
  assign(this, clicked_id_, std::optional(tv.id()), &OnboardingModel::clicked_id_changed);
}

void OnboardingModel::next() {
  switch (step_) {
    case Step::welcome:
      set_step(Step::find_tv);
      // The controller searches again at once, and at its faster cadence.
      if (cast_) cast_->set_finding_tvs(true);
      start_waits();
      return;
    case Step::find_tv:
      if (auto tv = chosen_tv()) {
        set_picked_tv(std::move(tv));
        go_to_choose_face();
      }
      return;
    case Step::choose_face:
      return;
  }
}

void OnboardingModel::skip() {
  if (step_ != Step::find_tv) return;
  set_picked_tv(std::nullopt);
  go_to_choose_face();
}

QCoro::Task<> OnboardingModel::finish() {
  if (step_ != Step::choose_face || is_over_) co_return;
  auto picked = picked_tv_;
  QPointer<CastController> cast = cast_;
  end();
  auto close = close_;
  close();
  if (picked && cast) co_await cast->cast_to(std::move(*picked));
}

void OnboardingModel::end() {
  if (is_over_) return;
  is_over_ = true;
  emit is_over_changed();
  store_->set_onboarded(true);
  cancel_waits();
  stop_showing_thumbnails();
  if (!cast_) return;
  // Onboarding never started the search on the welcome step; the launch left it to onboarding.
  if (step_ == Step::welcome) cast_->restart_discovery();
  cast_->set_finding_tvs(false);
}

void OnboardingModel::start_waits() {
  cancel_waits();
  struct Wait {
    Duration duration;
    bool OnboardingModel::*flag;
    void (OnboardingModel::*changed)();
  };
  const Wait waits[] = {{timing_.blocked_after, &OnboardingModel::waited_for_access_,
                         &OnboardingModel::waited_for_access_changed},
                        {timing_.nothing_found_after, &OnboardingModel::waited_for_tvs_,
                         &OnboardingModel::waited_for_tvs_changed}};
  for (const auto& w : waits) {
    CancelToken token;
    waits_.push_back(token);
    spawn([self = QPointer<OnboardingModel>(this), token, clock = clock_, w] {
      return wait(self, token, clock, w.duration, w.flag, w.changed);
    });
  }
}

QCoro::Task<> OnboardingModel::wait(QPointer<OnboardingModel> self, CancelToken token,
                                    std::shared_ptr<Clock> clock, Duration duration,
                                    bool OnboardingModel::*flag, void (OnboardingModel::*changed)()) {
  const bool ran_out = co_await clock->sleep(duration, token);
  if (!ran_out || token.cancelled() || !self) co_return;
  assign(self.data(), self->*flag, true, changed);
}

void OnboardingModel::cancel_waits() {
  for (const auto& token : waits_) token.cancel();
  waits_.clear();
}

void OnboardingModel::go_to_choose_face() {
  set_step(Step::choose_face);
  cancel_waits();
  if (cast_) cast_->set_finding_tvs(false);
  // The last step shows every face with its picture, kept fresh while the step shows.
  spawn([settings = settings_] { return prepare_faces(settings); });
  if (settings_ && !shows_thumbnails_) {
    shows_thumbnails_ = true;
    settings_->set_thumbnails_shown(true);
  }
}

QCoro::Task<> OnboardingModel::prepare_faces(QPointer<SettingsModel> settings) {
  if (!settings) co_return;
  if (settings->faces().faces().empty()) co_await settings->faces().load();
  if (settings) co_await settings->load_thumbnails();
}

void OnboardingModel::set_step(Step value) { assign(this, step_, value, &OnboardingModel::step_changed); }
void OnboardingModel::set_picked_tv(std::optional<TV> value) {
  assign(this, picked_tv_, std::move(value), &OnboardingModel::picked_tv_changed);
}

}  // namespace kirova::models
