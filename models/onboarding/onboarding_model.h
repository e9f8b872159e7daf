// The first-run flow: a welcome, finding the television (with the waits after which a refused network
// or an empty list is shown), choosing what to show, and the first cast at the end.
#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/async.h"
#include "models/cast_controller.h"
#include "models/settings_model/settings_model.h"
#include "models/store.h"

namespace kirova::models {

struct OnboardingTiming {
  Duration blocked_after = std::chrono::seconds(10);        // before a refused network shows as blocked
  Duration nothing_found_after = std::chrono::seconds(20);  // before an empty list shows as nothing found
};

class OnboardingModel final : public QObject {
  Q_OBJECT

 public:
  enum class Step { welcome, find_tv, choose_face };
  enum class Search { looking, blocked, nothing_found };

  // Starts nothing.
  OnboardingModel(CastController& cast, SettingsModel& settings, std::shared_ptr<Store> store,
                  OnboardingTiming timing, std::shared_ptr<Clock> clock, QObject* parent = nullptr);
  ~OnboardingModel() override;

  Step step() const { return step_; }
  // Where the first cast goes; none after a skip.
  const std::optional<TV>& picked_tv() const { return picked_tv_; }
  bool is_over() const { return is_over_; }
  const std::optional<std::string>& clicked_id() const { return clicked_id_; }
  bool waited_for_access() const { return waited_for_access_; }
  bool waited_for_tvs() const { return waited_for_tvs_; }
  // The window's way to close itself.
  void set_close(std::function<void()> close) { close_ = std::move(close); }

  // Never onboarded and never cast: someone who cast before is not onboarded again.
  bool should_show() const;
  // The clicked television while it is listed, else the first listed one.
  std::optional<TV> chosen_tv() const;
  Search search() const;

  void click(const TV& tv);
  void next();
  // From the find-TV step only: on without a television.
  void skip();
  // From the last step only: ends onboarding, closes the window and casts to the picked television.
  QCoro::Task<> finish();
  // However the window closes; only the first call counts.
  void end();

 signals:
  void step_changed();
  void picked_tv_changed();
  void is_over_changed();
  void clicked_id_changed();
  void waited_for_access_changed();
  void waited_for_tvs_changed();

 private:
  static QCoro::Task<> wait(QPointer<OnboardingModel> self, CancelToken token, std::shared_ptr<Clock> clock,
                            Duration duration, bool OnboardingModel::*flag,
                            void (OnboardingModel::*changed)());
  static QCoro::Task<> prepare_faces(QPointer<SettingsModel> settings);
  void start_waits();
  void cancel_waits();
  void go_to_choose_face();
  void stop_showing_thumbnails();

  void set_step(Step value);
  void set_picked_tv(std::optional<TV> value);

  Step step_ = Step::welcome;
  std::optional<TV> picked_tv_;
  bool is_over_ = false;
  std::function<void()> close_ = [] {};
  std::optional<std::string> clicked_id_;
  bool waited_for_access_ = false;
  bool waited_for_tvs_ = false;
  std::vector<CancelToken> waits_;

  QPointer<CastController> cast_;
  QPointer<SettingsModel> settings_;
  // Whether the last step told the settings model it shows the thumbnails.
  bool shows_thumbnails_ = false;
  std::shared_ptr<Store> store_;
  OnboardingTiming timing_;
  std::shared_ptr<Clock> clock_;
};

}  // namespace kirova::models
