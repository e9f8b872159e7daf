// The thumbnails' drawing, the strip that follows the faces model and the thumbnails, and the menus.
#include "app/settings/face_picker.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/settings/form.h"
#include "app/ui/rows.h"
#include "app/ui/theme.h"
#include "models/async.h"

namespace kirova::app::settings {

namespace {

// Draws the faces as a row of thumbnails and turns clicks and menu choices into a selection task
// or a delete request. FacePicker::refresh runs at construction and on the connected signals of
// the faces model and the thumbnails; it matches thumbnails to the listed faces by id and passes
// name, picture and selection to each through set_value. A click doesn't move the accent border by
// itself: it spawns select, and the border moves when a refresh finds a new selected id.
constexpr QSize picture_size(144, 81);

QCoro::Task<> select(QPointer<models::FacesModel> faces, models::Face face) {
  if (faces) co_await faces->select(std::move(face));
}

// The callout font: one point under the default.
QFont callout_font(QFont font) {
  // pointSizeF is -1 for a font sized in pixels, which is left as it is; a 10 point font becomes
  // 9.
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() - 1);
  return font;
}

}  // namespace

FaceThumbnail::FaceThumbnail(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setFont(callout_font(font()));
}

void FaceThumbnail::set_value(const models::Face& face, const std::string* image, bool selected) {
  name_ = QString::fromStdString(face.name);
  set_tip(this, QString::fromStdString(face.description));
  setAccessibleName(name_);
  const std::optional<std::string> bytes = image ? std::optional(*image) : std::nullopt;
  // Two absent pictures compare equal, so nothing is decoded then. Bytes that can't be decoded
  // leave a null image, drawn as plain black, and aren't tried again until they change.
  if (bytes != bytes_) {
    bytes_ = bytes;
    image_ = bytes ? QImage::fromData(QByteArray::fromStdString(*bytes)) : QImage();
  }
  // The selected trait for assistive tools.
  setCheckable(selected);
  // setChecked has no effect on a button that isn't checkable, so setCheckable must come first.
  setChecked(selected);
  selected_ = selected;
  updateGeometry();
  update();
}

QSize FaceThumbnail::sizeHint() const {
  // Uses the same 6 px gap and font height as paintEvent does for the name; a font 16 px high
  // gives 144 by 103.
  return {picture_size.width(), picture_size.height() + 6 + QFontMetrics(font()).height()};
}

void FaceThumbnail::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF picture(QPointF(0, 0), QSizeF(picture_size));
  QPainterPath shape;
  shape.addRoundedRect(picture, 6, 6);
  // The rounded clip is for the picture only; restoring drops it before the border and the name
  // below are drawn.
  painter.save();
  painter.setClipPath(shape);
  painter.fillRect(picture, Qt::black);
  if (!image_.isNull()) painter.drawImage(picture, image_);
  painter.restore();
  // The border lies inside the picture's edge.
  const ui::Colours colours = ui::colours(palette());
  const qreal width = selected_ ? 3 : 1;
  QColor separator = colours.primary;
  separator.setAlphaF(ui::is_dark(palette()) ? 0.2f : 0.15f);
  painter.setPen(QPen(selected_ ? palette().color(QPalette::Highlight) : separator, width));
  // Half the pen falls on either side of the path, so the path moves in by half the width. For 3
  // px the inset is 1.5 and the radius 4.5, which puts the border's outer edge on the picture's
  // edge with its radius of 6.
  const qreal inset = width / 2;
  painter.drawRoundedRect(picture.adjusted(inset, inset, -inset, -inset), 6 - inset, 6 - inset);
  painter.setPen(selected_ ? colours.primary : colours.secondary);
  const QRectF name(0, picture_size.height() + 6, picture_size.width(), QFontMetrics(font()).height());
  painter.drawText(name, Qt::AlignHCenter | Qt::AlignTop,
                   QFontMetrics(font()).elidedText(name_, Qt::ElideRight, picture_size.width()));
}

FacePicker::FacePicker(models::SettingsModel& settings, DeleteRequest request_delete, QWidget* parent)
    : QScrollArea(parent), settings_(settings), request_delete_(std::move(request_delete)) {
  setObjectName("facePicker");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  viewport()->setAutoFillBackground(false);
  strip_ = new QWidget(this);
  strip_->setObjectName("strip");
  row_ = new QHBoxLayout(strip_);
  row_->setContentsMargins(4, 4, 4, 4);
  row_->setSpacing(14);
  row_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  empty_ = new QLabel(strip_);
  empty_->setObjectName("facesMessage");
  ui::make_secondary(empty_);
  row_->addWidget(empty_);
  row_->addStretch(1);
  setWidget(strip_);
  // The scroll area fills its widget's background; the strip lies on the card.
  strip_->setAutoFillBackground(false);
  // A throwaway thumbnail gives the height for the current font; the 8 px are the strip's 4 px
  // margins above and below.
  const int height = FaceThumbnail().sizeHint().height() + 8;
  setFixedHeight(height);

  auto& faces = settings_.faces();
  for (const auto signal : {&models::FacesModel::faces_changed, &models::FacesModel::load_error_changed,
                            &models::FacesModel::selected_id_changed})
    connect(&faces, signal, this, &FacePicker::refresh);
  connect(&settings_, &models::SettingsModel::thumbnails_changed, this, &FacePicker::refresh);
  refresh();
}

FaceThumbnail* FacePicker::thumbnail(const std::string& face_id) const {
  auto found = by_id_.find(face_id);
  return found == by_id_.end() ? nullptr : found->second;
}

std::vector<QAction*> FacePicker::menu_actions(const std::string& face_id) const {
  std::vector<QAction*> actions;
  if (auto* thumb = thumbnail(face_id))
    for (QAction* action : thumb->actions()) actions.push_back(action);
  return actions;
}

void FacePicker::refresh() {
  auto& faces = settings_.faces();
  const auto& listed = faces.faces();
  const auto& error = faces.load_error();
  // The label shows only while no face is listed, so a load error stays out of sight when there
  // are faces to show.
  show_if(empty_, listed.empty());
  ui::set_text(empty_, error ? "Faces unavailable" : "Loading faces…");
  set_tip(empty_, error ? QString::fromStdString(*error) : QString());

  std::map<std::string, FaceThumbnail*> kept;
  const auto& pictures = settings_.thumbnails();
  for (std::size_t index = 0; index < listed.size(); ++index) {
    const models::Face& face = listed[index];
    FaceThumbnail* thumb = thumbnail(face.id);
    if (thumb == nullptr) {
      thumb = new FaceThumbnail(strip_);
      thumb->setObjectName(QString::fromStdString("thumbnail:" + face.id));
      QPointer<models::FacesModel> model(&faces);
      // Only the id is kept and the face is looked up at the click, so the task gets the face as
      // it is listed then; an id no longer listed does nothing.
      connect(thumb, &QAbstractButton::clicked, this, [model, id = face.id] {
        if (!model) return;
        for (const auto& f : model->faces())
          if (f.id == id) models::spawn([model, f] { return select(model, f); });
      });
      thumb->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
    // The menu follows whether the face is the user's own.
    const bool deletable = face.from_user;
    // Thumbnails are kept across refreshes, so the empty check prevents a second action.
    if (deletable && thumb->actions().isEmpty()) {
      auto* remove = new QAction("Delete Face…", thumb);
      remove->setObjectName("deleteFaceAction");
      connect(remove, &QAction::triggered, this, [this, id = face.id] {
        for (const auto& f : settings_.faces().faces())
          if (f.id == id && request_delete_) request_delete_(f);
      });
      thumb->addAction(remove);
    } else if (!deletable) {
      // actions() returns a copy of the list, so deleting an action, which takes it off the
      // thumbnail, doesn't disturb the loop.
      for (QAction* action : thumb->actions()) delete action;
    }
    auto picture = pictures.find(face.id);
    thumb->set_value(face, picture == pictures.end() ? nullptr : &picture->second,
                     face.id == faces.selected_id());
    // After the message label, in list order.
    const int at = static_cast<int>(index) + 1;
    if (row_->indexOf(thumb) != at) {
      row_->removeWidget(thumb);
      row_->insertWidget(at, thumb);
    }
    thumb->setVisible(true);
    kept[face.id] = thumb;
  }
  keep_only(by_id_, std::move(kept));
}

void FacePicker::wheelEvent(QWheelEvent* event) {
  // The strip has no vertical extent, so the wheel scrolls it sideways.
  QScrollBar* bar = horizontalScrollBar();
  const QPoint delta = event->angleDelta();
  const int step = delta.x() != 0 ? delta.x() : delta.y();
  // A usual wheel notch gives 120 and so moves the strip 60 px; a downward turn is negative and
  // scrolls right. The bar is hidden but still works, and it keeps the value within its range.
  bar->setValue(bar->value() - step / 2);
  event->accept();
}

}  // namespace kirova::app::settings
