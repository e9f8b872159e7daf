// The status line, the hover highlight and the menu's plain buttons.
#include "app/ui/rows.h"

#include <QPainter>
#include <QPainterPath>

#include "app/ui/theme.h"

namespace kirova::app::ui {

QFont caption_font(QFont font) {
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() - 2);
  } else {
    font.setPixelSize(std::max(8, font.pixelSize() - 2));
  }
  return font;
}

void tint(QLabel* label, QColor Colours::*colour) {
  const auto apply = [label, colour] {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     colours(label->parentWidget() ? label->parentWidget()->palette() : palette).*colour);
    // Setting our own palette sends a palette change too; only a real change is applied.
    if (palette.color(QPalette::WindowText) != label->palette().color(QPalette::WindowText)) {
      label->setPalette(palette);
    }
  };
  apply();
  if (label->parentWidget()) follow_palette(label->parentWidget(), apply);
}

void make_secondary(QLabel* label) { tint(label, &Colours::secondary); }

void make_failure_line(QLabel* label) {
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setFont(caption_font(label->font()));
  tint(label, &Colours::red);
}

void set_text(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
  setWordWrap(true);
  setContentsMargins(8, 6, 8, 6);
  setTextFormat(Qt::PlainText);
  make_secondary(this);
}

Divider::Divider(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), colours(palette()).separator); }

HoverButton::HoverButton(QWidget* parent) : QAbstractButton(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::NoFocus);
}

void HoverButton::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void HoverButton::paint_hover(QPainter& painter) const {
  if (!hovering_) return;
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 6, 6);
  painter.fillPath(shape, colours(palette()).quaternary_fill);
}

MenuButton::MenuButton(const QString& title, QWidget* parent) : HoverButton(parent) { setText(title); }

QSize MenuButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 8};
}

void MenuButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paint_hover(painter);
  painter.setPen(colours(palette()).primary);
  painter.drawText(rect().adjusted(8, 4, -8, -4), Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace kirova::app::ui
