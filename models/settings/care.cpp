// Loading TV care's options, choosing the valid saved values and passing a change on to the cast.
#include "models/settings/care.h"

#include "models/observed.h"

namespace kirova::models {

CareModel::CareModel(std::shared_ptr<Engine> engine, std::shared_ptr<Store> store, CastController& cast,
                     QObject* parent)
    : QObject(parent),
      saved_(store->care_options()),
      engine_(std::move(engine)),
      store_(std::move(store)),
      cast_(&cast) {
  cast.set_will_cast(
      [earlier = cast.will_cast(), self = QPointer<CareModel>(this)] { return before_cast(earlier, self); });
}

QCoro::Task<> CareModel::before_cast(std::function<QCoro::Task<>()> earlier, QPointer<CareModel> self) {
  co_await earlier();
  if (self) co_await self->load_if_needed();
}

OptionValues CareModel::values() const {
  OptionValues valid;
  for (const auto& option : options_) {
    auto saved = saved_.find(option.id);
    if (saved != saved_.end() && option.accepts(saved->second)) valid[option.id] = saved->second;
  }
  return valid;
}

QCoro::Task<> CareModel::load() {
  QPointer<CareModel> self(this);
  auto engine = engine_;
  auto options = co_await engine->care_options();
  if (!self) co_return;
  assign(this, options_, std::move(options), &CareModel::options_changed);
  auto valid = values();
  QPointer<CastController> cast = cast_;
  if (!cast || valid == cast->care()) co_return;
  cast->set_care(std::move(valid));
  co_await cast->sync();
}

QCoro::Task<> CareModel::load_if_needed() {
  if (options_.empty()) co_await load();
}

}  // namespace kirova::models
