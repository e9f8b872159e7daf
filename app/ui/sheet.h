// The frame the window-modal sheets share: a fixed width, a minimum and an ideal height, the heading at
// the top, a scrolling form of sections in the middle and the row of buttons at the bottom.
#pragma once

#include <QString>

class QDialog;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace kirova::app::ui {

struct SheetFrame {
  QLabel* heading;
  QScrollArea* scroll;
  QWidget* form;          // the sections' parent
  QVBoxLayout* sections;  // add the sections, then a stretch
  QHBoxLayout* buttons;   // trailing buttons after a stretch, as the sheet wants them
};

// Lays `sheet` out as a window-modal sheet; the heading is named "heading" and the scroll area "form".
SheetFrame make_sheet_frame(QDialog* sheet, const QString& heading, int width, int min_height, int height,
                            int section_spacing);

// Makes the sheet as tall as its heading, sections and buttons need, from `min_height` to `max_height`
// (past that the form scrolls); call it again whenever the sections change.
void fit_sheet_height(QDialog* sheet, const SheetFrame& frame, int min_height, int max_height);

// Plain text that wraps, named for the tests.
QLabel* wrapping_label(const QString& text, QWidget* parent, const QString& name);

}  // namespace kirova::app::ui
