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

std::vector<CareRow> CareModel::rows() const {
  const auto find = [this](std::string_view id) -> const FaceOption* {
    for (const auto& option : options_)
      if (option.id == id) return &option;
    return nullptr;
  };
  const auto is_on = [&](std::string_view id) {
    const FaceOption* option = find(id);
    return option && value(*option) == "true";
  };
  const FaceOption* from = find("cast_from");
  const FaceOption* until = find("cast_until");
  const bool joined = from && until;
  std::vector<CareRow> rows;
  bool hours_placed = false;
  for (const auto& option : options_) {
    if (option.id == "night_brightness" && !is_on("dim_at_night")) continue;
    if (joined && (option.id == "cast_from" || option.id == "cast_until")) {
      // The joined row sits where the first of its two hours is declared.
      if (hours_placed || !is_on("cast_schedule")) continue;
      hours_placed = true;
      rows.push_back({CareRow::Kind::hours, *from, *until});
      continue;
    }
    rows.push_back({CareRow::Kind::option, option, {}});
  }
  return rows;
}

std::string CareModel::value(const FaceOption& option) const {
  auto saved = saved_.find(option.id);
  if (saved != saved_.end() && option.accepts(saved->second)) return saved->second;
  return option.default_value;
}

QCoro::Task<> CareModel::set(std::string value, FaceOption option) {
  QPointer<CareModel> self(this);
  auto saved = saved_;
  saved[option.id] = std::move(value);
  store_->set_care_options(saved);
  assign(this, saved_, std::move(saved), &CareModel::saved_changed);
  auto valid = values();
  QPointer<CastController> cast = cast_;
  if (cast && valid != cast->care()) {
    cast->set_care(std::move(valid));
    co_await cast->sync();
    if (!self) co_return;
  }
  if (did_change_) did_change_();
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
