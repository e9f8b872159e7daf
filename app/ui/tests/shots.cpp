// Palettes for the two looks, drawing a widget into an image, and where screenshots go.
#include "shots.h"

#include <QDir>
#include <QLayout>
#include <QWidget>
#include <cstdlib>

namespace kirova::app::ui::testing {

QPalette palette_for(bool dark) {
  QPalette palette;
  const QColor window = dark ? QColor(0x2B, 0x2B, 0x2E) : QColor(0xF2, 0xF2, 0xF4);
  const QColor text = dark ? QColor(0xF5, 0xF5, 0xF7) : QColor(0x1D, 0x1D, 0x1F);
  const QColor base = dark ? QColor(0x1E, 0x1E, 0x20) : QColor(0xFF, 0xFF, 0xFF);
  const QColor button = dark ? QColor(0x45, 0x45, 0x4A) : QColor(0xFF, 0xFF, 0xFF);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, button);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::ToolTipBase, base);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::Highlight, QColor(0x0A, 0x84, 0xFF));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::PlaceholderText, text.darker(dark ? 160 : 60));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, text.darker(dark ? 200 : 40));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, text.darker(dark ? 200 : 40));
  palette.setColor(QPalette::Disabled, QPalette::Text, text.darker(dark ? 200 : 40));
  return palette;
}

QImage grab(QWidget* widget) {
  if (widget->layout()) widget->layout()->activate();
  widget->adjustSize();
  return widget->grab().toImage();
}

QString save_shot(const QImage& image, const QString& name) {
  const QString folder = QStringLiteral(KIROVA_BINARY_DIR) + "/screenshots";
  QDir().mkpath(folder);
  const QString path = folder + "/" + name + ".png";
  image.save(path);
  return path;
}

bool near(QColor actual, QColor expected, int tolerance) {
  return std::abs(actual.red() - expected.red()) <= tolerance &&
         std::abs(actual.green() - expected.green()) <= tolerance &&
         std::abs(actual.blue() - expected.blue()) <= tolerance;
}

}  // namespace kirova::app::ui::testing
