// The result part's widgets and which of them each step shows.
#include "app/hosts/host_result.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include "app/hosts/wording.h"
#include "app/ui/copy_button.h"
#include "app/ui/icons.h"
#include "app/ui/rows.h"
#include "app/ui/section.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"

namespace kirova::app::hosts {

namespace {

using Kind = models::HostEditor::Step::Kind;
using Outcome = models::HostCheck::Outcome;

// Builds every widget of the result part once, then lets `refresh` choose which are visible and
// what they say. It reads the editor's step, check outcome, password, public key and failure
// afresh each time, so the order in which the editor's signals arrive does not matter. A typed
// password goes to the editor and is compared with the field on the next refresh. The trust button
// changes nothing itself and only passes its click on as a signal.
constexpr int kKeyLines = 3;

// Gives the row a `QHBoxLayout`, which the constructor relies on when it casts the progress row's
// layout back to that type.
QWidget* line(QWidget* parent, const QString& name) {
  auto* row = new QWidget(parent);
  row->setObjectName(name);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  return row;
}

QLabel* words(QWidget* parent, const QString& name) { return ui::wrapping_label({}, parent, name); }

QLabel* caption(QWidget* parent, const QString& name) {
  auto* label = words(parent, name);
  label->setFont(ui::caption_font(label->font()));
  ui::make_secondary(label);
  return label;
}

QProgressBar* spinner(QWidget* parent) {
  auto* progress = new QProgressBar(parent);
  progress->setObjectName("progress");
  // Equal minimum and maximum put the bar in Qt's busy mode, which moves without showing a
  // percentage.
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setFixedSize(48, 10);
  return progress;
}

}  // namespace

HostResult::HostResult(models::HostEditor& editor, std::shared_ptr<models::Clock> clock, QWidget* parent)
    : QWidget(parent), editor_(editor) {
  setObjectName("resultSection");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* section = new ui::SectionFrame({}, {}, this);
  outer->addWidget(section);
  QWidget* box = section->box();
  auto* rows = section->rows();

  progress_row_ = line(box, "progressRow");
  progress_row_->layout()->addWidget(spinner(progress_row_));
  progress_text_ = words(progress_row_, "progressText");
  // `layout()` returns a plain `QLayout`, whose `addWidget` takes no stretch. The cast is valid
  // because `line` made this layout.
  static_cast<QHBoxLayout*>(progress_row_->layout())->addWidget(progress_text_, 1);
  rows->addWidget(progress_row_);

  // The sentence with its icon, then the check's own detail, 8 px apart.
  result_row_ = new QWidget(box);
  result_row_->setObjectName("resultRow");
  auto* result = new QVBoxLayout(result_row_);
  result->setContentsMargins(0, 0, 0, 0);
  result->setSpacing(8);
  auto* sentence = new QHBoxLayout;
  sentence->setSpacing(6);
  result_icon_ = new QLabel(result_row_);
  result_icon_->setObjectName("resultIcon");
  // The same size as the pixmap drawn in `refresh`, so the sentence starts at the same place for
  // either icon.
  result_icon_->setFixedSize(16, 16);
  sentence->addWidget(result_icon_, 0, Qt::AlignTop);
  result_text_ = words(result_row_, "resultText");
  sentence->addWidget(result_text_, 1);
  result->addLayout(sentence);
  message_ = caption(result_row_, "resultMessage");
  // Lets the user select the check's detail and copy it.
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  result->addWidget(message_);
  rows->addWidget(result_row_);

  trust_ = new QPushButton("Trust New Identity…", box);
  trust_->setObjectName("trustButton");
  // Keeps Return in the password field from pressing this button instead of the sheet's default
  // one.
  trust_->setAutoDefault(false);
  rows->addWidget(trust_, 0, Qt::AlignLeft);
  connect(trust_, &QPushButton::clicked, this, &HostResult::trust_clicked);

  password_row_ = new QWidget(box);
  password_row_->setObjectName("passwordRow");
  auto* password = new QVBoxLayout(password_row_);
  password->setContentsMargins(0, 0, 0, 0);
  password->setSpacing(4);
  auto* field_line = new QHBoxLayout;
  field_line->setSpacing(6);
  auto* label = new QLabel("Password", password_row_);
  field_line->addWidget(label);
  password_ = new QLineEdit(password_row_);
  password_->setObjectName("passwordField");
  password_->setEchoMode(QLineEdit::Password);
  password_->setAccessibleName("Password");
  label->setBuddy(password_);
  field_line->addWidget(password_, 1);
  password->addLayout(field_line);
  password_note_ = caption(password_row_, "passwordNote");
  password_note_->setText("Used once to add this computer's key, and not saved.");
  password->addWidget(password_note_);
  rows->addWidget(password_row_);
  // Return in the field reaches the sheet's default button, "Set Up Login", which is off while it is empty.
  connect(password_, &QLineEdit::textEdited, this,
          [this](const QString& text) { editor_.set_password(text.toStdString()); });

  key_ = new QPlainTextEdit(box);
  key_->setObjectName("publicKey");
  key_->setReadOnly(true);
  key_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  key_->setFrameShape(QFrame::NoFrame);
  // A key is one long word: it wraps anywhere, and past three lines it scrolls.
  key_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  key_->setWordWrapMode(QTextOption::WrapAnywhere);
  key_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(ui::caption_font(font()).pointSizeF());
  key_->setFont(mono);
  // The default margin would take space from the fixed height below and cut into the third line.
  key_->document()->setDocumentMargin(0);
  // Room for three lines plus 2 px: a line spacing of 15 gives 15 * 3 + 2 = 47. The metrics must
  // come from the same font the editor uses, or the count of visible lines is off.
  key_->setFixedHeight(QFontMetrics(mono).lineSpacing() * kKeyLines + 2);
  // Leaves the viewport unpainted, so the section's own background shows behind the key.
  key_->viewport()->setAutoFillBackground(false);
  rows->addWidget(key_);
  // The key is passed as a function because there may be none yet when the button is made; a
  // missing key gives an empty string.
  copy_key_ = new ui::CopyButton(
      "Copy Key",
      [this] {
        const auto& key = editor_.public_key();
        return key ? QString::fromStdString(*key) : QString();
      },
      std::move(clock), box);
  copy_key_->setObjectName("copyKeyButton");
  rows->addWidget(copy_key_, 0, Qt::AlignLeft);

  failure_ = new QLabel(box);
  failure_->setObjectName("failure");
  ui::make_failure_line(failure_);
  rows->addWidget(failure_);

  // The draft belongs in this list because the progress and result sentences name the host from
  // the draft's address.
  for (const auto signal : {&models::HostEditor::draft_changed, &models::HostEditor::password_changed,
                            &models::HostEditor::step_changed, &models::HostEditor::failure_changed,
                            &models::HostEditor::public_key_changed}) {
    connect(&editor_, signal, this, &HostResult::refresh);
  }
  // The icon is a pixmap painted in a palette colour, so it must be drawn again when the palette
  // changes.
  ui::follow_palette(this, [this] { refresh(); });
  refresh();
}

void HostResult::refresh() {
  const auto& step = editor_.step();
  const auto& failure = editor_.failure();
  // A failure can stand while the step is still editing, so the section hides only when there is
  // neither a step to show nor a failure.
  setVisible(step.kind != Kind::editing || failure.has_value());
  const QString host = host_text(editor_.draft().address);

  // Checking and setting up share this row and differ only in the sentence.
  progress_row_->setVisible(step.kind == Kind::checking || step.kind == Kind::setting_up);
  ui::set_text(progress_text_, step.kind == Kind::setting_up ? QString("Setting up key login…")
                                                             : "Connecting to " + host + "…");

  const bool checked = step.kind == Kind::checked;
  // The outcome means something only once the step is checked, so each use below is paired with
  // `checked`.
  const Outcome outcome = step.check.outcome;
  result_row_->setVisible(checked);
  // In other steps the row is hidden and its old text and icon are simply left, to be replaced by
  // the next check.
  if (checked) {
    const ui::Colours colours = ui::colours(palette());
    const bool connected = outcome == Outcome::connected;
    // The ratio of the screen is passed along so that the icon stays sharp on high-density
    // displays.
    result_icon_->setPixmap(ui::icon_pixmap(connected ? ui::Icon::check_circle : ui::Icon::warning,
                                            connected ? colours.green : colours.orange, QSize(16, 16),
                                            devicePixelRatioF()));
    ui::set_text(result_text_, host_check_text(outcome, step.check.user, step.check.agents, host));
    ui::set_text(message_, QString::fromStdString(step.check.message.value_or("")));
    message_->setVisible(step.check.message.has_value());
  }

  trust_->setVisible(checked && outcome == Outcome::host_key_changed);
  // A wrong password brings the same field back for another try. For `needs_key` the result and
  // password rows show, while the trust button and the key stay hidden.
  const bool asks_password = checked && (outcome == Outcome::needs_key || outcome == Outcome::wrong_password);
  password_row_->setVisible(asks_password);
  const QString typed = QString::fromStdString(editor_.password());
  // The editor's password wins: if it is cleared there, the field empties too. While the user
  // types the two are equal, and skipping the write keeps the cursor in place.
  if (password_->text() != typed) password_->setText(typed);

  const auto& key = editor_.public_key();
  // All three must hold. If the host refuses passwords but no key is known, neither the box nor
  // its copy button appears.
  const bool shows_key = checked && outcome == Outcome::passwords_off && key.has_value();
  key_->setVisible(shows_key);
  copy_key_->setVisible(shows_key);
  const QString key_text = QString::fromStdString(key.value_or(""));
  // Setting the text again would drop the selection and the scroll position, so it is done only
  // for a different key.
  if (key_->toPlainText() != key_text) key_->setPlainText(key_text);

  ui::set_text(failure_, QString::fromStdString(failure.value_or("")));
  // Depends on the failure alone, so it can appear below a result or by itself.
  failure_->setVisible(failure.has_value());
}

}  // namespace kirova::app::hosts
