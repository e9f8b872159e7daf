// Screenshots the window tests leave in the build tree for a person to look at, under a dark or a light
// palette, and colour probes of the pixels that carry meaning.
#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QString>

class QWidget;

namespace kirova::app::ui::testing {

// A plain palette of the given lightness, so the windows draw dark or light on any platform.
QPalette palette_for(bool dark);
// Lays `widget` out and draws it into an image at its own size.
QImage grab(QWidget* widget);
// Writes `image` as <build>/screenshots/<name>.png and gives the path.
QString save_shot(const QImage& image, const QString& name);
// Whether `actual` is within `tolerance` of `expected` in each of red, green and blue.
bool near(QColor actual, QColor expected, int tolerance = 24);

}  // namespace kirova::app::ui::testing
