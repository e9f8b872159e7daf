// The live preview at the top of the settings window: what the television shows, stretched into a
// 16:9 area with 8 px corners on black; else "Preview unavailable", else a spinner while the window shows.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

#include "models/settings_model/settings_model.h"

namespace kirova::app::settings {

class SettingsPreview final : public QWidget {
  Q_OBJECT
 public:
  enum class Shows { image, error, progress, nothing };

  explicit SettingsPreview(models::SettingsModel& settings, QWidget* parent = nullptr);

  // Idempotent: decodes the model's picture only when its bytes changed.
  void refresh();
  Shows shows() const { return shows_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width * 9 / 16; }
  QSize sizeHint() const override { return {520, 293}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  models::SettingsModel& settings_;
  std::optional<std::string> shown_bytes_;
  QImage image_;
  Shows shows_ = Shows::nothing;
  QTimer spin_;
  int turn_ = 0;
};

}  // namespace kirova::app::settings
