// The section frame's layout and the box's fill in the palette's look.
#include "app/ui/section.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/ui/rows.h"
#include "app/ui/theme.h"

namespace kirova::app::ui {

namespace {

constexpr int kTextInset = 4;  // the header and footer sit just inside the box's edge

}  // namespace

SectionBox::SectionBox(QWidget* parent) : QWidget(parent), rows_(new QVBoxLayout(this)) {
  setObjectName("sectionBox");
  rows_->setContentsMargins(12, 10, 12, 10);
  rows_->setSpacing(10);
}

void SectionBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 8, 8);
  painter.fillPath(shape, colours(palette()).quaternary_fill);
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
    header_->setContentsMargins(kTextInset, 0, kTextInset, 0);
    layout->addWidget(header_);
  }
  layout->addWidget(box_);
  if (!footer.isEmpty()) {
    footer_ = new QLabel(footer, this);
    footer_->setObjectName("sectionFooter");
    footer_->setTextFormat(Qt::PlainText);
    footer_->setWordWrap(true);
    footer_->setFont(caption_font(footer_->font()));
    footer_->setContentsMargins(kTextInset, 0, kTextInset, 0);
    make_secondary(footer_);
    layout->addWidget(footer_);
  }
}

}  // namespace kirova::app::ui
