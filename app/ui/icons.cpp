// The icons' SVG, drawn on a 24-unit grid with semibold (2-unit) strokes, and their rendering.
#include "app/ui/icons.h"

#include <QPainter>
#include <QSvgRenderer>

namespace kirova::app::ui {

namespace {

// "#C" is where the tint goes; the check's own mark is cut out of its disc with an even-odd fill.
const char* body(Icon icon) {
  switch (icon) {
    case Icon::tv:
      return R"(<rect x="2.5" y="4" width="19" height="13" rx="2" fill="none" stroke="#C" stroke-width="2"/>
<path d="M8 21h8M12 17v4" stroke="#C" stroke-width="2" stroke-linecap="round"/>)";
    case Icon::tv_filled:
      return R"(<rect x="1.5" y="3" width="21" height="15" rx="2.5" fill="#C"/>
<path d="M8 21h8M12 18v3" stroke="#C" stroke-width="2" stroke-linecap="round"/>)";
    case Icon::exclamation_mark:
      return R"(<path d="M12 4v10.5" stroke="#C" stroke-width="2.6" stroke-linecap="round"/>
<circle cx="12" cy="19.5" r="1.7" fill="#C"/>)";
    // The bar and the dot are subpaths inside the triangle, so the even-odd rule leaves them as
    // holes and the background shows through.
    case Icon::warning:
      return R"(<path fill="#C" fill-rule="evenodd" d="M10.3 3.2a2 2 0 0 1 3.4 0l8.6 15.3a2 2 0 0 1-1.7 3H3.4a2 2 0 0 1-1.7-3zM11 8.5h2v6h-2zM12 16.3a1.25 1.25 0 1 1 0 2.5a1.25 1.25 0 1 1 0-2.5z"/>)";
    case Icon::check_circle:
      return R"(<path fill="#C" fill-rule="evenodd" d="M12 1.5a10.5 10.5 0 1 1 0 21a10.5 10.5 0 1 1 0-21zM10.4 14.6l-3.1-3.1l-1.5 1.5l4.6 4.6l8-8l-1.5-1.5z"/>)";
  }
  return "";
}

}  // namespace

QByteArray icon_svg(Icon icon, const QColor& colour) {
  QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)";
  // HexRgb gives "#rrggbb" without alpha, so an opaque red puts "#ff0000" wherever "#C" stood; the
  // alpha is carried by the opacity below.
  svg += QByteArray(body(icon)).replace("#C", colour.name(QColor::HexRgb).toLatin1());
  if (colour.alpha() < 255) {
    // Opacity runs from 0 to 1: an alpha of 128 becomes about 0.502. An opaque colour needs no
    // attribute.
    svg.replace("<svg ", QByteArray("<svg opacity=\"") + QByteArray::number(colour.alphaF()) + "\" ");
  }
  svg += "</svg>";
  return svg;
}

void paint_icon(QPainter& painter, Icon icon, const QRectF& box, const QColor& colour) {
  QSvgRenderer renderer(icon_svg(icon, colour));
  renderer.render(&painter, box);
}

QPixmap icon_pixmap(Icon icon, const QColor& colour, QSize size, qreal device_pixel_ratio) {
  // The pixmap is sized in real pixels: 16 by 16 at a ratio of 2 makes 32 by 32. Setting the ratio
  // before the painter starts lets the drawing below keep to 16 by 16 coordinates and still fill
  // it.
  QPixmap pixmap(size * device_pixel_ratio);
  pixmap.setDevicePixelRatio(device_pixel_ratio);
  // A new pixmap's contents are undefined, so it is cleared before the icon is drawn over it.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  paint_icon(painter, icon, QRectF(QPointF(0, 0), QSizeF(size)), colour);
  return pixmap;
}

}  // namespace kirova::app::ui
