// The strip of faces under the preview: one thumbnail per listed face, kept by face id, scrolled sideways
// without a scroll bar; a click selects the face, a face of the user's own can be deleted from its menu.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QScrollArea>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "models/faces_model/faces_model.h"
#include "models/settings_model/settings_model.h"

class QHBoxLayout;
class QLabel;

namespace kirova::app::settings {

using DeleteRequest = std::function<void(const models::Face&)>;

// A 144 by 81 px picture over the face's name; the selected one has a 3 px accent border.
class FaceThumbnail final : public QAbstractButton {
  Q_OBJECT
 public:
  explicit FaceThumbnail(QWidget* parent = nullptr);
  // Decodes the picture only when its bytes changed.
  void set_value(const models::Face& face, const std::string* image, bool selected);
  bool selected() const { return selected_; }
  bool has_image() const { return !image_.isNull(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
  std::optional<std::string> bytes_;
  QImage image_;
  bool selected_ = false;
};

class FacePicker final : public QScrollArea {
  Q_OBJECT
 public:
  FacePicker(models::SettingsModel& settings, DeleteRequest request_delete, QWidget* parent = nullptr);

  // Idempotent: keeps every thumbnail whose face stays listed.
  void refresh();
  FaceThumbnail* thumbnail(const std::string& face_id) const;
  // The actions of a face's context menu ("Delete Face…" for the user's own, none otherwise).
  std::vector<QAction*> menu_actions(const std::string& face_id) const;

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  models::SettingsModel& settings_;
  DeleteRequest request_delete_;
  QWidget* strip_;
  QHBoxLayout* row_;
  QLabel* empty_;
  std::map<std::string, FaceThumbnail*> by_id_;
};

}  // namespace kirova::app::settings
