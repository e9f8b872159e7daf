// The section's rows from the care model, each change handed to it as its own task.
#include "app/settings/care_settings.h"

#include <QComboBox>
#include <QHBoxLayout>

#include "models/async.h"

namespace kirova::app::settings {

namespace {

// Mirrors the care model's rows as widgets and hands each user change back to the model.
// CareSettings::refresh runs at construction and again on the model's two change signals; it
// reuses, replaces or moves widgets until the card matches the model's row list. A choice in a
// control goes the other way, through a callback that spawns set_care.
QCoro::Task<> set_care(QPointer<models::CareModel> care, std::string value, models::FaceOption option) {
  if (care) co_await care->set(std::move(value), std::move(option));
}

}  // namespace

HoursRow::HoursRow(std::function<void(const models::FaceOption&, const std::string&)> set, QWidget* parent)
    : QWidget(parent) {
  setObjectName("hours");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(text_label("Cast only between", this, "label"), 1);
  auto* pickers = new QHBoxLayout;
  pickers->setSpacing(6);
  from_ = new QComboBox(this);
  from_->setObjectName("fromPicker");
  until_ = new QComboBox(this);
  until_->setObjectName("untilPicker");
  pickers->addWidget(from_);
  pickers->addWidget(text_label("and", this, "and"));
  pickers->addWidget(until_);
  layout->addLayout(pickers);
  for (QComboBox* picker : {from_, until_}) {
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated fires only for a choice the user makes, so filling the pickers from the model
    // sends nothing back. The slot reads row_ at that moment and so uses the option from the
    // latest set_value: from_ sends row_.option, until_ sends row_.until.
    connect(picker, &QComboBox::activated, this, [this, picker, set](int index) {
      set(picker == from_ ? row_.option : row_.until, picker->itemData(index).toString().toStdString());
    });
  }
}

void HoursRow::fill(QComboBox* picker, const models::FaceOption& option, const std::string& value) {
  // The picker's own label stands hidden behind the row's words.
  picker->setAccessibleName(QString::fromStdString(option.label));
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& choice : option.choices) items.emplace_back(choice.id, choice.label);
  set_items(picker, items, value);
}

void HoursRow::set_value(const models::CareRow& row, const models::CareModel& care) {
  row_ = row;
  fill(from_, row.option, care.value(row.option));
  fill(until_, row.until, care.value(row.until));
}

CareSettings::CareSettings(models::CareModel& care, QWidget* parent)
    : Section("careSettings", parent), care_(&care) {
  set_header("TV");
  connect(&care, &models::CareModel::options_changed, this, &CareSettings::refresh);
  connect(&care, &models::CareModel::saved_changed, this, &CareSettings::refresh);
  refresh();
}

QWidget* CareSettings::row(const std::string& id) const {
  auto found = by_id_.find(id);
  return found == by_id_.end() ? nullptr : found->second;
}

void CareSettings::refresh() {
  if (!care_) return;
  show_if(this, !care_->options().empty());
  QPointer<models::CareModel> care = care_;
  const auto set = [care](const models::FaceOption& option, const std::string& value) {
    // The task holds its own copies, and set_care tests the guarded pointer when it runs, so a
    // model that is gone by then is skipped.
    models::spawn([care, value, option] { return set_care(care, value, option); });
  };
  const auto rows = care_->rows();
  std::map<std::string, QWidget*> kept;
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const auto& row = rows[index];
    QWidget* widget = this->row(row.id());
    if (row.kind == models::CareRow::Kind::hours) {
      // The cast gives null both for a new id and for an id whose widget is of the other kind. One
      // branch covers both: deleting null does nothing, and a widget of the wrong kind makes room
      // for the right one.
      auto* hours = qobject_cast<HoursRow*>(widget);
      if (hours == nullptr) {
        delete widget;
        widget = hours = new HoursRow(set, card());
      }
      hours->set_value(row, *care_);
    } else {
      const std::string value = care_->value(row.option);
      auto* control = qobject_cast<OptionControl*>(widget);
      if (control == nullptr) {
        delete widget;
        widget = control = new OptionControl(
            row.option, value, [set, option = row.option](const std::string& v) { set(option, v); }, card());
      } else {
        control->set_value(row.option, value);
      }
    }
    // indexOf is -1 for a new widget, so that one is inserted here too. With A, B on the card and
    // B, A wanted, B moves from 1 to 0 and A is then already at 1. Widgets whose rows are gone end
    // up behind the wanted ones.
    if (this->rows()->indexOf(widget) != static_cast<int>(index)) {
      this->rows()->removeWidget(widget);
      this->rows()->insertWidget(static_cast<int>(index), widget);
    }
    kept[row.id()] = widget;
  }
  keep_only(by_id_, std::move(kept));
}

}  // namespace kirova::app::settings
