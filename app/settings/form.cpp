// The sections' layout and the small rows every section uses.
#include "app/settings/form.h"

#include <QHBoxLayout>

#include "app/ui/rows.h"
#include "app/ui/theme.h"

namespace kirova::app::settings {

// Builds the frame of a settings section, the labels and rows that go in it, and update helpers
// that leave a widget alone when nothing changes. A Section stacks header, card and footer; the
// header and footer start hidden and appear once they are given a text. The helpers compare before
// they write because the sections call them again on each refresh.
Section::Section(const QString& name, QWidget* parent) : QWidget(parent) {
  setObjectName(name);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  header_ = new QLabel(this);
  header_->setObjectName("header");
  QFont bold = header_->font();
  bold.setBold(true);
  header_->setFont(bold);
  header_->setContentsMargins(4, 0, 4, 0);
  header_->setVisible(false);
  layout->addWidget(header_);
  card_ = new ui::SectionBox(this);
  card_->setObjectName("card");
  layout->addWidget(card_);
  footer_ = new QLabel(this);
  footer_->setObjectName("footer");
  footer_->setWordWrap(true);
  footer_->setFont(ui::caption_font(footer_->font()));
  footer_->setContentsMargins(4, 0, 4, 0);
  ui::make_secondary(footer_);
  footer_->setVisible(false);
  layout->addWidget(footer_);
}

void Section::set_header(const QString& text) {
  ui::set_text(header_, text);
  show_if(header_, !text.isEmpty());
}

void Section::set_footer(const QString& text) {
  ui::set_text(footer_, text);
  show_if(footer_, !text.isEmpty());
}

// The row becomes the parent of `control` and so owns it from then on; a null control gives a row
// of text only. The stretch on the texts takes the spare width and pushes the control to the far
// edge.
QWidget* labelled_row(const QString& label, const QString& description, QWidget* control, QWidget* parent,
                      const QString& name) {
  auto* row = new QWidget(parent);
  row->setObjectName(name);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(text_label(label, row, "label"));
  if (!description.isEmpty()) {
    auto* under = text_label(description, row, "description");
    under->setFont(ui::caption_font(under->font()));
    ui::make_secondary(under);
    texts->addWidget(under);
  }
  layout->addLayout(texts, 1);
  if (control) {
    control->setParent(row);
    layout->addWidget(control, 0, Qt::AlignVCenter);
  }
  return row;
}

QLabel* text_label(const QString& text, QWidget* parent, const QString& name) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  // By default Qt guesses from the content whether a text is rich; plain text shows a string with
  // tags in it literally.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel* failure_line(QWidget* parent, const QString& name) {
  auto* line = text_label("", parent, name);
  ui::make_failure_line(line);
  // Stays hidden until the caller has an error and shows it.
  line->setVisible(false);
  return line;
}

QLabel* caption_line(QWidget* parent, const QString& name) {
  auto* line = text_label("", parent, name);
  line->setFont(ui::caption_font(line->font()));
  ui::make_secondary(line);
  return line;
}

void set_items(QComboBox* picker, const std::vector<std::pair<std::string, std::string>>& items,
               const std::string& value) {
  // The counts are compared first, which also keeps items[i] in range below. Ids and labels both
  // count, so a renamed choice refills the list.
  bool same = picker->count() == static_cast<int>(items.size());
  for (int i = 0; same && i < picker->count(); ++i)
    same = picker->itemData(i).toString().toStdString() == items[i].first &&
           picker->itemText(i).toStdString() == items[i].second;
  if (!same) {
    picker->clear();
    for (const auto& [id, label] : items)
      picker->addItem(QString::fromStdString(label), QString::fromStdString(id));
  }
  // findData gives -1 for a value no item has, which leaves the picker blank. Setting the index
  // doesn't emit activated, the signal the sections listen to, so a refresh isn't taken for a
  // user's choice.
  const int index = picker->findData(QString::fromStdString(value));
  if (picker->currentIndex() != index) picker->setCurrentIndex(index);
}

void show_if(QWidget* widget, bool shown) {
  // isHidden is the widget's own flag, while isVisible is also false when only a parent is hidden.
  // Equal values mean a change is due: hidden and `shown` both true calls setVisible(true).
  if (widget->isHidden() == shown) widget->setVisible(shown);
}

void set_tip(QWidget* widget, const QString& tip) {
  if (widget->toolTip() != tip) widget->setToolTip(tip);
}

}  // namespace kirova::app::settings
