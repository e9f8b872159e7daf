// Dark or light from the palette, the meaning-carrying colours, and following palette changes.
#include "app/ui/theme.h"

#include <QEvent>
#include <QWidget>

namespace kirova::app::ui {

bool is_dark(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

Colours colours(const QPalette& palette) {
  const bool dark = is_dark(palette);
  QColor text = palette.color(QPalette::WindowText);
  QColor secondary = text;
  secondary.setAlphaF(dark ? 0.55 : 0.5);
  QColor fill = text;
  fill.setAlphaF(dark ? 0.1 : 0.06);
  QColor separator = text;
  separator.setAlphaF(dark ? 0.16 : 0.12);
  // The platform's system colours, in their dark and light variants.
  return {text,
          secondary,
          fill,
          dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00),
          dark ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30),
          dark ? QColor(0x30, 0xD1, 0x58) : QColor(0x28, 0xA7, 0x45),
          dark ? QColor(0xFF, 0xD6, 0x0A) : QColor(0xFF, 0xCC, 0x00),
          palette.color(QPalette::Highlight),
          separator};
}

namespace {

class PaletteFollower final : public QObject {
 public:
  PaletteFollower(QWidget* widget, std::function<void()> changed)
      : QObject(widget), changed_(std::move(changed)) {
    widget->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::PaletteChange) changed_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> changed_;
};

}  // namespace

void follow_palette(QWidget* widget, std::function<void()> changed) {
  new PaletteFollower(widget, std::move(changed));
}

}  // namespace kirova::app::ui
