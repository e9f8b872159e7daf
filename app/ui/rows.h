// The rows the windows are built of: a line of secondary text, and full-width plain buttons that paint
// their own rounded hover highlight.
#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QLabel>

#include "app/ui/theme.h"

namespace kirova::app::ui {

// The caption font: the default font two points smaller.
QFont caption_font(QFont font);
// Shows `label`'s text in one of the look's colours, following palette changes.
void tint(QLabel* label, QColor Colours::*colour);
// Shows `label`'s text in the secondary colour, following palette changes.
void make_secondary(QLabel* label);
// A short failure line: red caption text, wrapping.
void make_failure_line(QLabel* label);
// Sets `text` only when it differs, so a selection or a tooltip being shown survives a refresh.
void set_text(QLabel* label, const QString& text);

// One line of secondary text, wrapping, with 8 px left and right and 6 px above and below.
class StatusLine final : public QLabel {
  Q_OBJECT
 public:
  explicit StatusLine(QWidget* parent = nullptr);
};

// A thin horizontal rule in the separator colour of the palette's look.
class Divider final : public QWidget {
  Q_OBJECT
 public:
  explicit Divider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A plain button as wide as its window whose whole padded rectangle takes clicks; while the pointer is
// over it, it lies on the faintest fill in a rectangle with 6 px corners.
class HoverButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit HoverButton(QWidget* parent = nullptr);
  bool hovering() const { return hovering_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paint_hover(QPainter& painter) const;

 private:
  bool hovering_ = false;
};

// A full-width button with a title at the leading edge, 8 px left and right and 4 px above and below.
class MenuButton final : public HoverButton {
  Q_OBJECT
 public:
  explicit MenuButton(const QString& title, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kirova::app::ui
