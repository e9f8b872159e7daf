// The text styles as ratios of the default font (the platform's body size is 13 of them), and the small
// widgets the steps share.
#include "app/onboarding/step_parts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/rows.h"
#include "app/ui/theme.h"

namespace kirova::app::onboarding {

namespace {

// Supplies the fonts, labels, button row, icon and spinner that the onboarding steps are assembled
// from. Fonts are derived from a base font by ratio, so the steps follow the desktop's font size;
// wrapping_label and StepTitle both go through text_font for theirs. The painted widgets keep no
// colours of their own but read the palette on each paint. The spinner's animation drives its
// repaints and runs between its show and hide events.
QFont scaled(QFont font, double factor) {
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() * factor);
  } else {
    // A font sized in pixels reports a point size of -1, so its pixel size is scaled instead, to a
    // whole number and no lower than 8. At 13 px, the title ratio 22/13 gives 22.
    font.setPixelSize(std::max(8, static_cast<int>(std::lround(font.pixelSize() * factor))));
  }
  return font;
}

}  // namespace

QFont text_font(TextStyle style, QFont base, QFont::Weight weight) {
  QFont font = base;
  switch (style) {
    case TextStyle::large_title:
      font = scaled(base, 26.0 / 13);
      break;
    case TextStyle::title:
      font = scaled(base, 22.0 / 13);
      break;
    case TextStyle::title3:
      font = scaled(base, 15.0 / 13);
      break;
    case TextStyle::body:
      break;
    case TextStyle::headline:
      // Raises the weight rather than replacing it: Normal becomes DemiBold, while a Bold passed
      // in stays Bold.
      weight = std::max(weight, QFont::DemiBold);
      break;
    case TextStyle::callout:
      font = scaled(base, 12.0 / 13);
      break;
    case TextStyle::caption:
      font = ui::caption_font(base);
      break;
  }
  // Applied last and for every style, so the base font's own weight never carries through; a
  // caller wanting a heavier text has to pass the weight.
  font.setWeight(weight);
  return font;
}

QLabel* wrapping_label(const QString& text, TextStyle style, bool secondary, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Keeps QLabel from guessing at rich text, so markup characters in the text appear as typed.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  // Given more height than its lines need, the text stays at the top, next to any icon beside it.
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setFont(text_font(style, label->font()));
  // As tall as its lines at the width it is given, never stretched.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // This policy replaces the label's whole old one, so it must carry the height-for-width flag
  // itself; without it, layouts would not ask how tall the wrapped text is at their width.
  policy.setHeightForWidth(true);
  label->setSizePolicy(policy);
  if (secondary) ui::make_secondary(label);
  return label;
}

StepTitle::StepTitle(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* heading = new QLabel(title, this);
  heading->setObjectName("stepTitle");
  heading->setTextFormat(Qt::PlainText);
  heading->setFont(text_font(TextStyle::title, heading->font(), QFont::DemiBold));
  layout->addWidget(heading);
  if (!subtitle.isEmpty()) {
    auto* line = wrapping_label(subtitle, TextStyle::body, true, this);
    line->setObjectName("stepSubtitle");
    layout->addWidget(line);
  }
}

StepButtons::StepButtons(QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this)) {
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(8);
  // The stretch comes first and takes the spare width, which pushes buttons added later to the
  // trailing edge in the order of the add calls.
  row_->addStretch(1);
}

QPushButton* StepButtons::add(const QString& title, const QString& object_name) {
  auto* button = new QPushButton(title, this);
  button->setObjectName(object_name);
  // The large control size.
  button->setMinimumSize(76, 28);
  button->setAutoDefault(false);
  row_->addWidget(button);
  return button;
}

void StepButtons::set_default(QPushButton* button) {
  // The former default gives up its flag first, so one button of the row holds it at a time;
  // before the first call there is none. The new button must not be null.
  if (default_) default_->setDefault(false);
  default_ = button;
  button->setDefault(true);
}

// The colour function must not be empty, since paintEvent calls it without a check.
IconView::IconView(ui::Icon icon, int size, std::function<QColor(const QPalette&)> colour, QWidget* parent)
    : QWidget(parent), icon_(icon), colour_(std::move(colour)) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  ui::paint_icon(painter, icon_, QRectF(rect()), colour_(palette()));
}

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
  setFixedSize(16, 16);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  turn_.setStartValue(0.0);
  turn_.setEndValue(360.0);
  turn_.setDuration(1000);
  // Minus one loops until stopped. The end value, 360, is the same position as the start, 0, so
  // the turn has no visible jump.
  turn_.setLoopCount(-1);
  connect(&turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const ui::Colours colours = ui::colours(palette());
  // A 2 px pen is centred on its line, so the inset keeps the stroke inside the widget: the 16 px
  // square leaves a 12 px ring whose stroke reaches from 1 to 15.
  const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
  painter.setPen(QPen(colours.quaternary_fill, 2));
  painter.drawEllipse(ring);
  QPen arc(colours.secondary, 2);
  arc.setCapStyle(Qt::RoundCap);
  painter.setPen(arc);
  // Qt's angles turn counter-clockwise in sixteenths of a degree; minus turns the arc clockwise.
  const int start = static_cast<int>(90 - turn_.currentValue().toDouble()) * 16;
  // Spans 100 degrees. At a turn of 0 the start is 90 * 16 = 1440, twelve o'clock; at a turn of 90
  // it is 0, three o'clock.
  painter.drawArc(ring, start, -100 * 16);
}

void Spinner::showEvent(QShowEvent* event) {
  turn_.start();
  QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
  turn_.stop();
  QWidget::hideEvent(event);
}

}  // namespace kirova::app::onboarding
