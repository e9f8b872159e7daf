// The sheet frame's layout.
#include "app/ui/sheet.h"

#include <algorithm>

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kirova::app::ui {

SheetFrame make_sheet_frame(QDialog* sheet, const QString& heading, int width, int min_height, int height,
                            int section_spacing) {
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setFixedWidth(width);
  sheet->setMinimumHeight(min_height);
  sheet->resize(width, height);
  auto* root = new QVBoxLayout(sheet);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  SheetFrame frame{};
  frame.heading = wrapping_label(heading, sheet, "heading");
  QFont headline = frame.heading->font();
  headline.setBold(true);
  frame.heading->setFont(headline);
  frame.heading->setContentsMargins(20, 20, 20, 0);
  root->addWidget(frame.heading);

  frame.scroll = new QScrollArea(sheet);
  frame.scroll->setObjectName("form");
  frame.scroll->setWidgetResizable(true);
  frame.scroll->setFrameShape(QFrame::NoFrame);
  frame.form = new QWidget(frame.scroll);
  frame.sections = new QVBoxLayout(frame.form);
  frame.sections->setContentsMargins(20, 12, 20, 12);
  frame.sections->setSpacing(section_spacing);
  frame.scroll->setWidget(frame.form);
  root->addWidget(frame.scroll, 1);

  frame.buttons = new QHBoxLayout;
  frame.buttons->setContentsMargins(20, 8, 20, 20);
  frame.buttons->setSpacing(8);
  root->addLayout(frame.buttons);
  return frame;
}

void fit_sheet_height(QDialog* sheet, const SheetFrame& frame, int min_height, int max_height) {
  const int width = sheet->width();
  frame.sections->invalidate();
  const int form = frame.sections->hasHeightForWidth() ? frame.sections->totalHeightForWidth(width)
                                                       : frame.sections->totalSizeHint().height();
  const int needed = frame.heading->sizeHint().height() + form + frame.buttons->totalSizeHint().height();
  sheet->resize(width, std::clamp(needed, min_height, max_height));
}

QLabel* wrapping_label(const QString& text, QWidget* parent, const QString& name) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace kirova::app::ui
