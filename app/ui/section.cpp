// The section frame's layout and the box's fill, edge and rules in the palette's look.
#include "app/ui/section.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <optional>

#include "app/ui/rows.h"
#include "app/ui/theme.h"

namespace kirova::app::ui {

namespace {

constexpr int kInset = 12;   // the rows' leading and trailing margin, which the rules and texts share
constexpr int kRowGap = 16;  // between two rows, with the rule in its middle
constexpr qreal kRadius = 8;

QColor with_alpha(QColor colour, qreal alpha) {
  colour.setAlphaF(alpha);
  return colour;
}

}  // namespace

SectionBox::SectionBox(QWidget* parent) : QWidget(parent), rows_(new QVBoxLayout(this)) {
  setObjectName("sectionBox");
  rows_->setContentsMargins(kInset, 10, kInset, 10);
  rows_->setSpacing(kRowGap);
}

void SectionBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& look = palette();
  const bool dark = is_dark(look);
  const QColor text = colours(look).primary;
  // Dark boxes lie a shade above the window, light ones are the base white.
  const QColor fill = dark ? with_alpha(text, 0.05) : look.color(QPalette::Base);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  painter.fillPath(shape, fill);
  painter.setPen(QPen(with_alpha(text, dark ? 0.1 : 0.08), 1));
  painter.drawPath(shape);

  const QColor rule = with_alpha(text, dark ? 0.12 : 0.1);
  std::optional<QRect> previous;
  for (int i = 0; i < rows_->count(); ++i) {
    QWidget* row = rows_->itemAt(i)->widget();
    if (row == nullptr || row->isHidden()) continue;
    const QRect at = row->geometry();
    if (previous) {
      const int y = (previous->bottom() + at.top() + 1) / 2;
      painter.fillRect(QRect(kInset, y, width() - 2 * kInset, 1), rule);
    }
    previous = at;
  }
}

SectionFrame::SectionFrame(const QString& header, const QString& footer, QWidget* parent)
    : QWidget(parent), box_(new SectionBox(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  if (!header.isEmpty()) {
    header_ = new QLabel(header, this);
    header_->setObjectName("sectionHeader");
    header_->setTextFormat(Qt::PlainText);
    QFont bold = header_->font();
    bold.setBold(true);
    header_->setFont(bold);
    header_->setContentsMargins(kInset, 0, kInset, 0);
    layout->addWidget(header_);
  }
  layout->addWidget(box_);
  if (!footer.isEmpty()) {
    footer_ = new QLabel(footer, this);
    footer_->setObjectName("sectionFooter");
    footer_->setTextFormat(Qt::PlainText);
    footer_->setWordWrap(true);
    footer_->setFont(caption_font(footer_->font()));
    footer_->setContentsMargins(kInset, 0, kInset, 0);
    make_secondary(footer_);
    layout->addWidget(footer_);
  }
}

}  // namespace kirova::app::ui
