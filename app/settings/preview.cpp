// The preview's precedence (an image over an error over the spinner) and its drawing.
#include "app/settings/preview.h"

#include <QPainter>
#include <QPainterPath>

#include "app/settings/form.h"
#include "app/ui/theme.h"

namespace kirova::app::settings {

// The size policy has to announce height for width, or layouts would not ask `heightForWidth`. The
// timer steps `turn_` through 24 values at 50 ms each, which makes one round of 1.2 s. It is only
// set up here; `refresh` starts and stops it.
SettingsPreview::SettingsPreview(models::SettingsModel& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
  setObjectName("preview");
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  spin_.setInterval(50);
  connect(&spin_, &QTimer::timeout, this, [this] {
    turn_ = (turn_ + 1) % 24;
    update();
  });
  for (const auto signal :
       {&models::SettingsModel::preview_changed, &models::SettingsModel::preview_error_changed,
        &models::SettingsModel::is_visible_changed})
    connect(&settings_, signal, this, &SettingsPreview::refresh);
  refresh();
}

void SettingsPreview::refresh() {
  const auto& bytes = settings_.preview();
  // The bytes are remembered even when they do not decode, so a bad picture is not tried again on
  // every signal. Its null image then lets the error or the spinner through below.
  if (bytes != shown_bytes_) {
    shown_bytes_ = bytes;
    image_ = bytes ? QImage::fromData(QByteArray::fromStdString(*bytes)) : QImage();
  }
  const auto& error = settings_.preview_error();
  if (!image_.isNull()) {
    shows_ = Shows::image;
  } else if (error) {
    shows_ = Shows::error;
  } else if (settings_.is_visible()) {
    shows_ = Shows::progress;
  } else {
    shows_ = Shows::nothing;
  }
  // The tip follows the error alone, so an older picture can stay on show while the tip tells why
  // no newer one came.
  set_tip(this, error ? QString::fromStdString(*error) : QString());
  // Starting a running timer begins its interval anew, so frequent refreshes would hold the
  // spinner back; hence the check.
  if (shows_ == Shows::progress && !spin_.isActive()) spin_.start();
  if (shows_ != Shows::progress) spin_.stop();
  update();
}

void SettingsPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The 16:9 area that fits, centred.
  QSizeF area(width(), width() * 9.0 / 16.0);
  // In a widget of 520 by 200 the full width would need a height of 292.5, so the height decides:
  // the area becomes about 355.6 by 200 and starts about 82.2 from the left.
  if (area.height() > height()) area = QSizeF(height() * 16.0 / 9.0, height());
  const QRectF box(QPointF((width() - area.width()) / 2, (height() - area.height()) / 2), area);
  QPainterPath shape;
  shape.addRoundedRect(box, 8, 8);
  painter.setClipPath(shape);
  painter.fillRect(box, Qt::black);
  switch (shows_) {
    case Shows::image:
      painter.drawImage(box, image_);
      break;
    case Shows::error: {
      QColor secondary(255, 255, 255);
      secondary.setAlphaF(0.55f);
      painter.setPen(secondary);
      painter.drawText(box, Qt::AlignCenter, "Preview unavailable");
      break;
    }
    case Shows::progress: {
      // Twelve spokes, the brightest turning once every 1.2 s.
      const QPointF centre = box.center();
      painter.translate(centre);
      for (int spoke = 0; spoke < 12; ++spoke) {
        QColor colour(255, 255, 255);
        // The added 12 keeps the remainder from being negative. With `turn_` at 6, spoke 2 gives
        // -1, then 11, and the full 0.85; spoke 3 gives 0 and the faintest 0.15.
        colour.setAlphaF(static_cast<float>(0.15 + 0.7 * (((spoke - turn_ / 2) % 12 + 12) % 12) / 11.0));
        painter.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -6), QPointF(0, -11));
        // Each spoke is drawn at the same coordinates; the painter, moved to the centre, turns by
        // 30 degrees between them.
        painter.rotate(30);
      }
      break;
    }
    case Shows::nothing:
      break;
  }
}

}  // namespace kirova::app::settings
