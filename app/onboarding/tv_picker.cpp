// The television buttons follow the controller's list by id, so focus and the pointer's place survive a
// new search; the selection is set from the model and only the user's clicks are reported.
#include "app/onboarding/tv_picker.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace kirova::app::onboarding {

TvPicker::TvPicker(QWidget* parent) : QScrollArea(parent), list_(new QWidget), rows_(new QVBoxLayout(list_)) {
  setObjectName("tvPicker");
  setAccessibleName("Find your TV");
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  viewport()->setAutoFillBackground(false);
  list_->setObjectName("tvList");
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(6);
  rows_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  setWidget(list_);
  radios_.place_in(rows_);
  // The list lies on the window's own background (setWidget turns filling on).
  list_->setAutoFillBackground(false);
  group_.setExclusive(true);
}

QRadioButton* TvPicker::button(const std::string& tv_id) const { return radios_.find(tv_id); }

void TvPicker::show_tvs(const std::vector<models::TV>& tvs, const std::optional<std::string>& selected) {
  for (std::size_t index = 0; index < tvs.size(); ++index) {
    const models::TV& tv = tvs[index];
    QRadioButton* radio = radios_.keep(tv.id(), static_cast<int>(index), [this, &tv] {
      auto* made = new QRadioButton(list_);
      made->setObjectName(QString::fromStdString("tvRadio:" + tv.id()));
      group_.addButton(made);
      // `clicked` comes only from the user, never from setting the selection below.
      connect(made, &QRadioButton::clicked, this, [this, id = tv.id()] { emit picked(id); });
      return made;
    });
    const QString name = QString::fromStdString(tv.name);
    if (radio->text() != name) radio->setText(name);
  }
  radios_.drop_unkept();

  QRadioButton* checked = selected ? button(*selected) : nullptr;
  if (checked != nullptr) {
    if (!checked->isChecked()) checked->setChecked(true);
  } else if (group_.checkedButton() != nullptr) {
    // An exclusive group keeps one button checked; none is only reachable by lifting that for a moment.
    group_.setExclusive(false);
    group_.checkedButton()->setChecked(false);
    group_.setExclusive(true);
  }
  fit_height();
}

void TvPicker::fit_height() {
  rows_->activate();
  setFixedHeight(std::min(list_->sizeHint().height(), max_height));
}

}  // namespace kirova::app::onboarding
