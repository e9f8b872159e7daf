// The card is a plain button whose labels let clicks through, so its whole rectangle takes them; its
// checked state carries "selected" to accessibility.
#include "app/onboarding/face_card.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "app/onboarding/step_parts.h"
#include "app/onboarding/wording.h"
#include "app/ui/rows.h"
#include "app/ui/theme.h"

namespace kirova::app::onboarding {

// Shows a face as a button made of a picture and two labels. FaceCard passes the parts of its
// value down, and FacePicture decodes the thumbnail, shows the spinner while it has no image, and
// paints the box and outline. A click runs the action given at construction and leaves the checked
// state alone; the selection arrives through set_value.
FacePicture::FacePicture(QWidget* parent) : QWidget(parent), spinner_(new Spinner(this)) {
  // Widget sizes are whole pixels, so 112.5 is rounded up to 113 and the bottom of the outline is
  // not cut off.
  setFixedSize(static_cast<int>(width_px), static_cast<int>(std::ceil(height_px)));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  spinner_->move(static_cast<int>(width_px - spinner_->width()) / 2,
                 static_cast<int>(height_px - spinner_->height()) / 2);
}

void FacePicture::set_image(const std::optional<std::string>& bytes) {
  if (bytes == bytes_) return;
  bytes_ = bytes;
  // Cleared first, so that losing the bytes also drops the old picture.
  image_ = QImage();
  if (bytes_) {
    image_.loadFromData(reinterpret_cast<const uchar*>(bytes_->data()), static_cast<int>(bytes_->size()));
  }
  // A null image covers both missing bytes and bytes that could not be decoded; the spinner stays
  // up for either.
  spinner_->setVisible(image_.isNull());
  update();
}

void FacePicture::set_selected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  update();
}

// Asks whether the spinner would be visible if this picture were, so the answer also holds before
// the window is shown.
bool FacePicture::spinner_shown() const { return spinner_->isVisibleTo(this); }

void FacePicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF box(0, 0, width_px, height_px);
  const double radius = 8;
  QPainterPath shape;
  shape.addRoundedRect(box, radius, radius);
  painter.save();
  painter.setClipPath(shape);
  // Black shows while there is no image and through transparent parts of one. The image is
  // stretched to fill the box, whatever its own proportions.
  painter.fillRect(box, Qt::black);
  if (!image_.isNull()) painter.drawImage(box, image_);
  // Ends the rounded clip before the outline is drawn.
  painter.restore();
  // The outline lies inside the box: its centre line is half its width in.
  const ui::Colours colours = ui::colours(palette());
  const double line = selected_ ? 3 : 1;
  // For a selected card the line is 3 wide, so the rectangle moves in by 1.5 and the corner radius
  // becomes 6.5, which keeps the outer edge on the 8 px corner.
  const QRectF inner = box.adjusted(line / 2, line / 2, -line / 2, -line / 2);
  painter.setPen(QPen(selected_ ? colours.tint : colours.separator, line));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(inner, radius - line / 2, radius - line / 2);
}

FaceCard::FaceCard(std::function<void()> action, QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setFocusPolicy(Qt::NoFocus);
  setFixedWidth(width_px);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  picture_ = new FacePicture(this);
  layout->addWidget(picture_);
  layout->addSpacing(4);
  name_ = new QLabel(this);
  name_->setObjectName("faceName");
  name_->setTextFormat(Qt::PlainText);
  name_->setFont(text_font(TextStyle::headline, name_->font()));
  name_->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(name_);
  caption_ = wrapping_label({}, TextStyle::callout, true, this);
  caption_->setObjectName("faceCaption");
  caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(caption_);
  layout->addStretch(1);
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// Every setter below acts only on a change, so an unchanged card is not redrawn.
void FaceCard::set_value(FaceCardValue value) {
  // The argument is moved from here, so the lines below read value_.
  value_ = std::move(value);
  const QString name = QString::fromStdString(value_.face.name);
  setText(name);
  setAccessibleName(name);
  ui::set_text(name_, name);
  ui::set_text(caption_, face_caption(value_.face));
  picture_->set_image(value_.image);
  picture_->set_selected(value_.selected);
  // Works although nextCheckState is empty, since that override affects clicks and not direct
  // calls.
  setChecked(value_.selected);
}

// QAbstractButton leaves this pure virtual, so it must be defined. The child widgets do the
// drawing.
void FaceCard::paintEvent(QPaintEvent*) {}

}  // namespace kirova::app::onboarding
