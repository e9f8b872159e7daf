// Dark or light for our windows, read from the palette's window colour since Qt 6.4 has no colour-scheme
// hint, and the few colours that carry meaning (casting orange, failure red, connected green, connecting and
// warning yellow, the selection's tint).
#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <functional>

class QWidget;

namespace kirova::app::ui {

// Dark when the window colour is darker than mid grey.
bool is_dark(const QPalette& palette);

struct Colours {
  QColor primary;          // the text colour
  QColor secondary;        // dimmer text
  QColor quaternary_fill;  // the faintest fill of the text colour's scale (hover, idle circles)
  QColor orange;
  QColor red;
  QColor green;
  QColor yellow;
  QColor tint;       // the accent: the palette's highlight
  QColor separator;  // rules and unselected outlines
};
Colours colours(const QPalette& palette);

// Calls `changed` after each palette change of `widget` (its own or the application's, which Qt passes
// on to it); lives as long as the widget.
void follow_palette(QWidget* widget, std::function<void()> changed);

}  // namespace kirova::app::ui
