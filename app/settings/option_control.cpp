// Choosing the control by kind, keeping it across value changes, and the text field's commit rules.
#include "app/settings/option_control.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>

#include "app/settings/form.h"
#include "models/settings/swatch.h"

namespace kirova::app::settings {

namespace {

// The palette starts from the parent's, not from the segment's own, so unchecking brings back the
// plain button colours. Starting from the segment's palette would leave the accent from the
// earlier check in place. The font carries no such leftovers, as bold is set both ways.
void mark_chosen(QAbstractButton& segment, bool on) {
  QPalette palette = segment.parentWidget() ? segment.parentWidget()->palette() : segment.palette();
  if (on) {
    palette.setColor(QPalette::Button, palette.color(QPalette::Highlight));
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::HighlightedText));
  }
  segment.setPalette(palette);
  QFont font = segment.font();
  font.setBold(on);
  segment.setFont(font);
}

}  // namespace

using Kind = models::FaceOption::Kind;

// Keeps `value_` as the saved text that `commit` compares with; the draft itself lives only in the
// line edit. The default value appears as the placeholder, so an empty draft shows it without
// storing it.
TextOption::TextOption(const models::FaceOption& option, const std::string& value, SetValue set,
                       QWidget* parent)
    : QLineEdit(parent), value_(value), set_(std::move(set)) {
  setObjectName("textOption");
  setPlaceholderText(QString::fromStdString(option.default_value));
  setAccessibleName(QString::fromStdString(option.label));
  // The draft starts from the saved value when the field comes on screen.
  setText(QString::fromStdString(value));
  connect(this, &QLineEdit::returnPressed, this, &TextOption::commit);
}

// An unchanged saved value returns early and leaves the draft alone, so repeated refreshes do not
// wipe what is being typed.
void TextOption::set_value(const std::string& value) {
  if (value == value_) return;
  value_ = value;
  // `value_` has already moved on here, even when the focused field keeps its draft; the next
  // `commit` compares with the new value.
  if (!hasFocus()) setText(QString::fromStdString(value));
}

// Focus also goes when another window becomes active, so that writes the draft too, not only a
// move to another field.
void TextOption::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  commit();
}

// `value_` is left as it is: it changes only when the owner passes the saved value back through
// `set_value`. An unchanged draft writes nothing, so Return or a mere visit to the field costs no
// write.
void TextOption::commit() {
  const std::string draft = text().toStdString();
  if (draft != value_ && set_) set_(draft);
}

// Swatches are tried before the kind, so a choice option whose choices can be drawn as colours
// never reaches the segmented or menu case. A colour option without swatches gets no control at
// all.
OptionControl::Shape OptionControl::shape_for(const models::FaceOption& option, const std::string& value) {
  if (models::Swatch::choices(option, value)) return Shape::swatches;
  switch (option.kind) {
    case Kind::choice:
      // Three choices give segments, a fourth turns the control into a menu.
      return option.choices.size() <= 3 ? Shape::segmented : Shape::menu;
    case Kind::toggle:
      return Shape::toggle;
    case Kind::colour:
      return Shape::none;
    case Kind::text:
      return Shape::text;
  }
  return Shape::none;
}

OptionControl::OptionControl(const models::FaceOption& option, const std::string& value, SetValue set,
                             QWidget* parent)
    : QWidget(parent), set_(std::move(set)) {
  setObjectName(QString::fromStdString("option:" + option.id));
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(12);
  build(option, value);
}

// Updates in place where possible, which keeps a text field's draft and focus. Only another shape,
// list of choices or label leads to `build`, because those are fixed into the widgets when they
// are made.
void OptionControl::set_value(const models::FaceOption& option, const std::string& value) {
  // A different list of choices is another control, not a new value of this one.
  if (shape_for(option, value) != shape_ || option.choices != option_.choices ||
      option.label != option_.label) {
    build(option, value);
    return;
  }
  option_ = option;
  show_value(option, value);
}

void OptionControl::build(const models::FaceOption& option, const std::string& value) {
  // Deleting the container takes its child widgets and the button group with it, so the pointers
  // below must be cleared as well. After `build`, only the pointer that belongs to `shape_` is
  // set.
  if (control_) delete control_;
  control_ = nullptr;
  swatches_ = nullptr;
  segments_ = nullptr;
  menu_ = nullptr;
  toggle_ = nullptr;
  text_ = nullptr;
  option_ = option;
  shape_ = shape_for(option, value);
  const QString label = QString::fromStdString(option.label);
  auto* control = new QWidget(this);
  auto* row = new QHBoxLayout(control);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  switch (shape_) {
    case Shape::swatches:
      swatches_ = new SwatchRow(label, set_, control);
      row->addWidget(swatches_);
      break;
    case Shape::segmented: {
      row->addWidget(text_label(label, control, "label"), 1);
      auto* buttons = new QHBoxLayout;
      buttons->setSpacing(0);
      // The group is not a widget and sits in no layout; its parent `control` is what ends its
      // life on the next `build`.
      segments_ = new QButtonGroup(control);
      segments_->setExclusive(true);
      for (const auto& choice : option.choices) {
        auto* segment = new QPushButton(QString::fromStdString(choice.label), control);
        segment->setObjectName(QString::fromStdString("segment:" + choice.id));
        segment->setCheckable(true);
        // The id travels on the button as a property: the click handler writes it and `show_value`
        // compares it, so the visible label may be any text.
        segment->setProperty("choice", QString::fromStdString(choice.id));
        // Fusion draws a checked push button barely sunken: the chosen one takes the accent instead.
        connect(segment, &QAbstractButton::toggled, segment,
                [segment](bool on) { mark_chosen(*segment, on); });
        segments_->addButton(segment);
        buttons->addWidget(segment);
      }
      // `buttonClicked` answers clicks, not `setChecked`, so `show_value` can move the check
      // without writing the value back.
      connect(segments_, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
        if (set_) set_(button->property("choice").toString().toStdString());
      });
      row->addLayout(buttons);
      break;
    }
    case Shape::menu:
      row->addWidget(text_label(label, control, "label"), 1);
      menu_ = new QComboBox(control);
      menu_->setObjectName("menu");
      for (const auto& choice : option.choices)
        menu_->addItem(QString::fromStdString(choice.label), QString::fromStdString(choice.id));
      // `activated` comes from the user's pick only. `currentIndexChanged` would also fire for
      // `setCurrentIndex` in `show_value` and send the shown value out as a new one.
      connect(menu_, &QComboBox::activated, this, [this](int index) {
        if (set_) set_(menu_->itemData(index).toString().toStdString());
      });
      row->addWidget(menu_);
      break;
    case Shape::toggle:
      toggle_ = new QCheckBox(label, control);
      toggle_->setObjectName("toggle");
      // `clicked` rather than `toggled`, for the same reason: `setChecked` in `show_value` must
      // not write.
      connect(toggle_, &QCheckBox::clicked, this, [this](bool on) {
        if (set_) set_(on ? "true" : "false");
      });
      row->addWidget(toggle_);
      break;
    case Shape::text:
      row->addWidget(text_label(label, control, "label"));
      text_ = new TextOption(option, value, set_, control);
      row->addWidget(text_, 1);
      break;
    case Shape::none:
      break;
  }
  control_ = control;
  layout_->addWidget(control_);
  // Runs last, as it uses the pointers set in the switch above. The segments and the menu have no
  // choice marked by value until this call.
  show_value(option, value);
}

void OptionControl::show_value(const models::FaceOption& option, const std::string& value) {
  switch (shape_) {
    case Shape::swatches:
      // The dereference relies on `shape_` being `swatches` only when `Swatch::choices` gave a
      // list for this same option and value. Both callers settle the shape first, and a new caller
      // must do so too.
      swatches_->set_value(*models::Swatch::choices(option, value), value);
      break;
    case Shape::segmented:
      // An exclusive group cannot show "none chosen", which an unknown value needs.
      segments_->setExclusive(false);
      for (QAbstractButton* segment : segments_->buttons()) {
        const bool on = segment->property("choice").toString().toStdString() == value;
        if (segment->isChecked() != on) segment->setChecked(on);
      }
      // Exclusive again for the user's clicks. With segments a, b and c and the value x, the loop
      // unchecks all three and the group stays that way until one is clicked.
      segments_->setExclusive(true);
      break;
    case Shape::menu: {
      // `findData` gives -1 for an id that is not in the list, and index -1 leaves the menu with
      // nothing selected instead of a wrong choice.
      const int index = menu_->findData(QString::fromStdString(value));
      if (menu_->currentIndex() != index) menu_->setCurrentIndex(index);
      break;
    }
    case Shape::toggle:
      // Only the exact text "true" is on; an empty text, "1" or "True" shows as off.
      if (toggle_->isChecked() != (value == "true")) toggle_->setChecked(value == "true");
      break;
    case Shape::text:
      text_->set_value(value);
      break;
    case Shape::none:
      break;
  }
}

}  // namespace kirova::app::settings
