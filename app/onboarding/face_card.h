// One face to choose on the last step: its picture in a black 16:9 box (the thumbnail, or a spinner
// until one reads as an image), its name and a line on what it shows; a click selects it.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <functional>
#include <optional>
#include <string>

#include "models/faces.h"

namespace kirova::app::onboarding {

class Spinner;

struct FaceCardValue {
  models::Face face;
  std::optional<std::string> image;  // encoded thumbnail bytes
  bool selected = false;
  bool operator==(const FaceCardValue&) const = default;
};

// The picture box: 200 by 112.5 px, clipped to 8 px corners, outlined 3 px in the tint when selected,
// else 1 px in the separator colour.
class FacePicture final : public QWidget {
  Q_OBJECT
 public:
  static constexpr double width_px = 200;
  static constexpr double height_px = 112.5;

  explicit FacePicture(QWidget* parent = nullptr);
  // Decodes the bytes only when they change.
  void set_image(const std::optional<std::string>& bytes);
  void set_selected(bool selected);
  bool has_image() const { return !image_.isNull(); }
  bool spinner_shown() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<std::string> bytes_;
  QImage image_;
  bool selected_ = false;
  Spinner* spinner_;
};

class FaceCard final : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int width_px = 200;

  explicit FaceCard(std::function<void()> action, QWidget* parent = nullptr);
  void set_value(FaceCardValue value);
  const FaceCardValue& value() const { return value_; }
  FacePicture* picture() const { return picture_; }
  QString caption() const { return caption_->text(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The model decides which card is selected; a click only asks it.
  void nextCheckState() override {}

 private:
  FaceCardValue value_;
  FacePicture* picture_;
  QLabel* name_;
  QLabel* caption_;
};

}  // namespace kirova::app::onboarding
