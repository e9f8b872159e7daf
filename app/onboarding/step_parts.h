// What the three steps are built of: the text styles, the heading, the row of buttons at the foot, a
// tinted icon, the small spinning progress indicator and wrapping text.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "app/ui/icons.h"

class QHBoxLayout;

namespace kirova::app::onboarding {

// The platform's named text styles, scaled from the default font as the desktop sets it.
enum class TextStyle { large_title, title, title3, body, headline, callout, caption };
QFont text_font(TextStyle style, QFont base, QFont::Weight weight = QFont::Normal);

// A label that takes as many lines as its width needs; secondary text follows the palette's look.
QLabel* wrapping_label(const QString& text, TextStyle style, bool secondary, QWidget* parent);

// The heading of a step: the title, semibold, and an optional secondary subtitle 6 px under it.
class StepTitle final : public QWidget {
  Q_OBJECT
 public:
  StepTitle(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
};

// The buttons at the trailing edge of a step's foot, 8 px apart, at the large control size. The default
// button is the one the Return key presses.
class StepButtons final : public QWidget {
  Q_OBJECT
 public:
  explicit StepButtons(QWidget* parent = nullptr);
  QPushButton* add(const QString& title, const QString& object_name);
  void set_default(QPushButton* button);
  QPushButton* default_button() const { return default_; }

 private:
  QHBoxLayout* row_;
  QPushButton* default_ = nullptr;
};

// One of our icons at a fixed size, in a colour taken from the palette each time it is drawn.
class IconView final : public QWidget {
  Q_OBJECT
 public:
  IconView(ui::Icon icon, int size, std::function<QColor(const QPalette&)> colour, QWidget* parent = nullptr);
  ui::Icon icon() const { return icon_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ui::Icon icon_;
  std::function<QColor(const QPalette&)> colour_;
};

// The small indeterminate progress indicator: an open arc turning once a second while it is shown.
class Spinner final : public QWidget {
  Q_OBJECT
 public:
  explicit Spinner(QWidget* parent = nullptr);
  bool turning() const { return turn_.state() == QAbstractAnimation::Running; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QVariantAnimation turn_;
};

}  // namespace kirova::app::onboarding
