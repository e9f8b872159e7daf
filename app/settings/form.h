// The grouped form the settings window is built of: sections of rows on a rounded card, with an optional
// header above and footer below, and the labelled row (a label, an optional description, a control).
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/kept_rows.h"
#include "app/ui/section.h"

namespace kirova::app::settings {

// A section: header, card (the rounded box every window's sections share), footer; the header and footer are
// hidden while their text is empty.
class Section : public QWidget {
  Q_OBJECT
 public:
  explicit Section(const QString& name, QWidget* parent = nullptr);
  void set_header(const QString& text);
  void set_footer(const QString& text);
  QLabel* header() const { return header_; }
  QLabel* footer() const { return footer_; }
  QVBoxLayout* rows() const { return card_->rows(); }
  ui::SectionBox* card() const { return card_; }

 private:
  QLabel* header_;
  ui::SectionBox* card_;
  QLabel* footer_;
};

// A label over an optional description in the caption font, at the leading edge, and `control` at the
// trailing edge.
QWidget* labelled_row(const QString& label, const QString& description, QWidget* control, QWidget* parent,
                      const QString& name);

// Plain text that wraps.
QLabel* text_label(const QString& text, QWidget* parent, const QString& name);
// A caption line in red whose tooltip carries the whole error.
QLabel* failure_line(QWidget* parent, const QString& name);
// A caption line in the secondary colour.
QLabel* caption_line(QWidget* parent, const QString& name);

// A drop-down's items as (value, label) pairs, filled again only when they changed, then showing `value`
// (no entry when none has it).
void set_items(QComboBox* picker, const std::vector<std::pair<std::string, std::string>>& items,
               const std::string& value);

using ui::keep_only;

// Shows `widget` only when `shown`, without a layout pass when nothing changes.
void show_if(QWidget* widget, bool shown);
// The tooltip only when it differs, so an open tooltip survives a refresh.
void set_tip(QWidget* widget, const QString& tip);

}  // namespace kirova::app::settings
