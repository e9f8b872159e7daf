// The swatches' drawing and the row that keeps them by value.
#include "app/settings/swatch_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "app/settings/form.h"
#include "app/settings/hex_color.h"
#include "app/ui/rows.h"
#include "app/ui/theme.h"

namespace kirova::app::settings {

SwatchButton::SwatchButton(QWidget* parent) : QAbstractButton(parent) {
  setFixedSize(22, 22);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  // The palette's look decides the shade drawn.
  ui::follow_palette(this, [this] { update(); });
}

// `setCheckable` has to come before `setChecked`, as a button that is not checkable ignores a
// check. Only the selected swatch is checkable, and losing the selection clears its check as well.
// The ring is drawn from `selected_`, so a click alone does not move it; that waits for the next
// value.
void SwatchButton::set_value(const models::Swatch& swatch, bool selected) {
  if (swatch == swatch_ && selected == selected_) return;
  swatch_ = swatch;
  selected_ = selected;
  const QString label = QString::fromStdString(swatch.label);
  set_tip(this, label);
  setAccessibleName(label);
  setCheckable(selected);
  setChecked(selected);
  update();
}

// Read at each paint, so a switch between light and dark needs only the repaint asked for in the
// constructor.
QColor SwatchButton::fill() const { return hex_color(ui::is_dark(palette()) ? swatch_.dark : swatch_.light); }

void SwatchButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill());
  painter.drawEllipse(QRectF(3, 3, 16, 16));
  if (!selected_) return;
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(ui::colours(palette()).primary, 1.5));
  // The pen is centred on the outline: a 20.5 wide ring at 0.75 with a 1.5 pen reaches from 0 to
  // 22, exactly the widget. Its inner edge lies at 1.5 and the disc starts at 3, which leaves a
  // gap of 1.5.
  painter.drawEllipse(QRectF(0.75, 0.75, 20.5, 20.5));
}

SwatchRow::SwatchRow(const QString& label, SetValue set, QWidget* parent)
    : QWidget(parent), set_(std::move(set)) {
  setObjectName("swatchRow");
  setAccessibleName(label);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  label_ = text_label(label, this, "label");
  layout->addWidget(label_, 1);
  buttons_ = new QHBoxLayout;
  buttons_->setSpacing(6);
  layout->addLayout(buttons_);
}

// Null for an unknown value, which `set_value` takes as the sign to make a new button.
SwatchButton* SwatchRow::swatch(const std::string& value) const {
  auto found = by_value_.find(value);
  return found == by_value_.end() ? nullptr : found->second;
}

std::vector<std::string> SwatchRow::values() const { return order_; }

// Buttons are reused by value, so a changed label, shade or selection updates the existing one.
// `order_` is rebuilt each time because the map sorts by value and not by position.
void SwatchRow::set_value(const std::vector<models::Swatch>& swatches, const std::string& value) {
  std::map<std::string, SwatchButton*> kept;
  order_.clear();
  for (std::size_t index = 0; index < swatches.size(); ++index) {
    const auto& swatch = swatches[index];
    SwatchButton* button = this->swatch(swatch.value);
    if (button == nullptr) {
      button = new SwatchButton(this);
      button->setObjectName(QString::fromStdString("swatch:" + swatch.value));
      // The handler copies the value, since `swatch` refers to the caller's list. The copy stays
      // right for a reused button, as the value is its key.
      connect(button, &QAbstractButton::clicked, this, [this, written = swatch.value] {
        if (set_) set_(written);
      });
    }
    button->set_value(swatch, swatch.matches(value));
    // When a, b, c becomes c, a, the button c moves to index 0, which puts a at 1 already, so a
    // stays. Button b is left out of `kept`.
    if (buttons_->indexOf(button) != static_cast<int>(index)) {
      buttons_->removeWidget(button);
      buttons_->insertWidget(static_cast<int>(index), button, 0, Qt::AlignVCenter);
    }
    kept[swatch.value] = button;
    order_.push_back(swatch.value);
  }
  keep_only(by_value_, std::move(kept));
}

}  // namespace kirova::app::settings
