// TV care's saved settings: the options the core declares, the values the settings keep for them, and
// handing exactly the valid ones to the cast controller, also before a cast that starts early.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "models/cast_controller.h"
#include "models/engine.h"
#include "models/faces.h"
#include "models/store.h"

namespace kirova::models {

// One row of TV care in the settings window: one option, or the cast schedule's two hours together.
struct CareRow {
  enum class Kind { option, hours };
  Kind kind = Kind::option;
  FaceOption option;  // `option`; for `hours`, the "from" hour
  FaceOption until;   // `hours` only

  // What keys the row in a list: the option's id, or "hours".
  std::string id() const { return kind == Kind::hours ? "hours" : option.id; }
  bool operator==(const CareRow&) const = default;
};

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

  // The rows to show, in the options' order: the night brightness only while dimming is on, the two
  // schedule hours as one row and only while the schedule is on.
  std::vector<CareRow> rows() const;
  // The saved value when it is valid for the option, else its default.
  std::string value(const FaceOption& option) const;
  // Saves the value, hands the valid values to a running cast when they differ from what it has, then
  // calls the change hook (the preview redraws).
  QCoro::Task<> set(std::string value, FaceOption option);
  void set_did_change(std::function<void()> callback) { did_change_ = std::move(callback); }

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
  std::function<void()> did_change_;
  std::shared_ptr<Engine> engine_;
  std::shared_ptr<Store> store_;
  QPointer<CastController> cast_;
};

}  // namespace kirova::models
