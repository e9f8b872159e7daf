// The settings window's grouped sections: a header line, a rounded box of rows on the faintest fill, and a
// caption footer in the secondary colour.
#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace kirova::app::ui {

// The rounded box that holds a section's rows.
class SectionBox final : public QWidget {
  Q_OBJECT
 public:
  explicit SectionBox(QWidget* parent = nullptr);
  QVBoxLayout* rows() const { return rows_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* rows_;
};

class SectionFrame final : public QWidget {
  Q_OBJECT
 public:
  // An empty header or footer is left out.
  explicit SectionFrame(const QString& header = {}, const QString& footer = {}, QWidget* parent = nullptr);

  QVBoxLayout* rows() const { return box_->rows(); }
  SectionBox* box() const { return box_; }
  QLabel* header() const { return header_; }
  QLabel* footer() const { return footer_; }

 private:
  SectionBox* box_;
  QLabel* header_ = nullptr;
  QLabel* footer_ = nullptr;
};

}  // namespace kirova::app::ui
