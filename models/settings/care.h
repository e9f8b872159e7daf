// TV care's saved settings: the options the core declares, the values the settings keep for them, and
// handing exactly the valid ones to the cast controller, also before a cast that starts early.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

#include "models/cast_controller.h"
#include "models/engine.h"
#include "models/faces.h"
#include "models/store.h"

namespace kirova::models {

class CareModel final : public QObject {
  Q_OBJECT

 public:
  // Reads the saved values once and has the controller load the options before a cast when none are
  // loaded yet, after the start hook it found.
  CareModel(std::shared_ptr<Engine> engine, std::shared_ptr<Store> store, CastController& cast,
            QObject* parent = nullptr);

  // The options the core declares, in its order; empty until the first load.
  const std::vector<FaceOption>& options() const { return options_; }
  // As the settings keep them, unknown ids and invalid values included.
  const OptionValues& saved() const { return saved_; }
  // The saved values that are valid for the declared options; the core uses the defaults of the rest.
  OptionValues values() const;

  // Reads the options again and hands the controller the valid values when they differ from its own.
  QCoro::Task<> load();
  QCoro::Task<> load_if_needed();

 signals:
  void options_changed();
  void saved_changed();

 private:
  static QCoro::Task<> before_cast(std::function<QCoro::Task<>()> earlier, QPointer<CareModel> self);

  std::vector<FaceOption> options_;
  OptionValues saved_;
  std::shared_ptr<Engine> engine_;
  std::shared_ptr<Store> store_;
  QPointer<CastController> cast_;
};

}  // namespace kirova::models
