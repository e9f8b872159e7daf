// The fields' widgets, their binding to the draft and the address being spread when its field loses focus.
#include "app/hosts/host_fields.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/hosts/wording.h"
#include "app/ui/rows.h"
#include "app/ui/section.h"

namespace kirova::app::hosts {

namespace {

// Binds four line edits to the host editor's draft in both directions. Typing goes through `edit`,
// which hands the editor a changed copy of the draft; the editor's change signals run `refresh`,
// which writes the draft back into the widgets. Leaving the address field has the editor parse it,
// and a new suggestion list from the agents model also ends in `refresh`. The widgets hold no
// state of their own that outranks the draft.
constexpr int kLabelWidth = 84;

// A null parent is fine for a moment: `labelled` moves the control into its row, which then owns
// and deletes it.
QLineEdit* field(const QString& name, const QString& placeholder, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setPlaceholderText(placeholder);
  return edit;
}

// A labelled row: the label at a fixed width, then the control.
QWidget* labelled(const QString& label, QWidget* control, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* text = new QLabel(label, row);
  text->setFixedWidth(kLabelWidth);
  text->setBuddy(control);
  layout->addWidget(text);
  control->setParent(row);
  layout->addWidget(control, 1);
  return row;
}

void set_field(QLineEdit* edit, const std::string& value) {
  const QString text = QString::fromStdString(value);
  // Only a real change is written, so the cursor and the selection of what is typed stay put.
  if (edit->text() != text) edit->setText(text);
}

}  // namespace

// Both models are kept by reference and used from later events, so they must outlive this widget.
HostFields::HostFields(models::HostEditor& editor, models::AgentsModel& agents, QWidget* parent)
    : QWidget(parent), editor_(editor), agents_(agents) {
  setObjectName("fieldsSection");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* section = new ui::SectionFrame(
      {},
      "You can paste an ssh command. Leave User name and Port empty to use your SSH config's, or this "
      "computer's user name and port 22.",
      this);
  outer->addWidget(section);
  fields_ = section->box();

  auto* address_row = new QWidget(fields_);
  auto* address_layout = new QHBoxLayout(address_row);
  address_layout->setContentsMargins(0, 0, 0, 0);
  address_layout->setSpacing(6);
  address_ = field("addressField", "homeserver.local or 192.168.1.20", address_row);
  // The label's buddy is the whole address row here, not this edit, so the edit needs an
  // accessible name of its own.
  address_->setAccessibleName("Address");
  address_->installEventFilter(this);
  address_layout->addWidget(address_, 1);
  from_config_ = new QPushButton("From SSH Config", address_row);
  from_config_->setObjectName("sshConfigButton");
  // Push buttons in a dialog are auto-default unless told otherwise, and Return in a field could
  // then press this one.
  from_config_->setAutoDefault(false);
  aliases_ = new QMenu(from_config_);
  aliases_->setObjectName("sshConfigMenu");
  from_config_->setMenu(aliases_);
  address_layout->addWidget(from_config_, 0, Qt::AlignVCenter);
  section->rows()->addWidget(labelled("Address", address_row, fields_));

  user_ = field("userField", "Optional", nullptr);
  section->rows()->addWidget(labelled("User name", user_, fields_));
  port_ = field("portField", "Optional", nullptr);
  section->rows()->addWidget(labelled("Port", port_, fields_));
  name_ = field("nameField", {}, nullptr);
  section->rows()->addWidget(labelled("Name on TV", name_, fields_));

  problem_ = new QLabel(fields_);
  problem_->setObjectName("problem");
  ui::make_failure_line(problem_);
  section->rows()->addWidget(problem_);

  // `textEdited` comes only from the user's own changes, not from `setText`, so the writes in
  // `refresh` do not return here as new edits.
  connect(address_, &QLineEdit::textEdited, this,
          [this](const QString& text) { edit(&models::HostDraft::address, text); });
  connect(user_, &QLineEdit::textEdited, this,
          [this](const QString& text) { edit(&models::HostDraft::user, text); });
  connect(port_, &QLineEdit::textEdited, this,
          [this](const QString& text) { edit(&models::HostDraft::port, text); });
  connect(name_, &QLineEdit::textEdited, this,
          [this](const QString& text) { edit(&models::HostDraft::name, text); });

  for (const auto signal : {&models::HostEditor::draft_changed, &models::HostEditor::problem_changed,
                            &models::HostEditor::step_changed}) {
    // One loop works because the three signals share one member pointer type; a signal with other
    // arguments needs its own `connect`.
    connect(&editor_, signal, this, &HostFields::refresh);
  }
  connect(&agents_, &models::AgentsModel::suggestions_changed, this, &HostFields::refresh);
  // Fills the fields from the draft as it stands, before any signal has come.
  refresh();
}

// Works on a copy of the whole draft, so the other members keep their values. Typing 2222 in the
// port field calls this with `&HostDraft::port`, and the text is stored as typed, without being
// checked or turned into a number here.
void HostFields::edit(std::string models::HostDraft::*field, const QString& text) {
  auto draft = editor_.draft();
  draft.*field = text.toStdString();
  editor_.set_draft(std::move(draft));
}

// The base class returns false, so the line edit still handles its own focus change. Focus is also
// lost when a menu opens or the window is deactivated, so one address may be parsed several times.
bool HostFields::eventFilter(QObject* watched, QEvent* event) {
  // Leaving the field spreads a pasted ssh command or user@host:port over the other fields.
  if (watched == address_ && event->type() == QEvent::FocusOut) editor_.parse_address();
  return QWidget::eventFilter(watched, event);
}

void HostFields::show_suggestions(const std::vector<std::string>& aliases) {
  // `refresh` runs on every draft change; without this test each one would delete and rebuild the
  // menu's actions, even under an open menu.
  if (aliases == shown_aliases_) return;
  shown_aliases_ = aliases;
  aliases_->clear();
  for (const auto& alias : aliases) {
    QAction* item = aliases_->addAction(QString::fromStdString(alias));
    item->setObjectName(QString::fromStdString("suggestion:" + alias));
    // Choosing an alias replaces the address only; it is an edit like typing.
    connect(item, &QAction::triggered, this, [this, alias] {
      auto draft = editor_.draft();
      draft.address = alias;
      editor_.set_draft(std::move(draft));
    });
  }
}

void HostFields::refresh() {
  const auto& draft = editor_.draft();
  set_field(address_, draft.address);
  set_field(user_, draft.user);
  set_field(port_, draft.port);
  set_field(name_, draft.name);
  // An empty name shows what the television will show instead: the address exactly as typed.
  const QString fallback = QString::fromStdString(draft.address);
  // With the address homeserver.local and no name, the name field shows homeserver.local in grey,
  // while the draft's name stays empty.
  if (name_->placeholderText() != fallback) name_->setPlaceholderText(fallback);

  show_suggestions(agents_.suggestions());
  from_config_->setVisible(!agents_.suggestions().empty());

  const auto& problem = editor_.problem();
  ui::set_text(problem_, problem ? problem_text(*problem) : QString());
  problem_->setVisible(problem.has_value());
  // Disabling the box covers every field and the config button at once, so the draft cannot be
  // typed into while the editor is busy.
  fields_->setEnabled(!editor_.is_busy());
}

}  // namespace kirova::app::hosts
