// Our own icons as SVG, tinted and drawn with QtSvg at device-independent sizes, so they stay sharp on
// every screen scale.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QSize>

class QPainter;

namespace kirova::app::ui {

enum class Icon { tv, tv_filled, exclamation_mark, warning, check_circle };

// The SVG document of `icon`, every stroke and fill in `colour`.
QByteArray icon_svg(Icon icon, const QColor& colour);
// Draws `icon` into `box` (device-independent pixels).
void paint_icon(QPainter& painter, Icon icon, const QRectF& box, const QColor& colour);
// `size` device-independent pixels, at the device pixel ratio given.
QPixmap icon_pixmap(Icon icon, const QColor& colour, QSize size, qreal device_pixel_ratio);

}  // namespace kirova::app::ui
