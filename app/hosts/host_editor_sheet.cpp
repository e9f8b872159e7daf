// The sheet's layout, its first showing, the button row by step and the two questions; every action of
// the editor runs as a task of its own on the main loop, and the buttons never wait for it.
#include "app/hosts/host_editor_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/hosts/host_fields.h"
#include "app/hosts/host_result.h"
#include "app/hosts/wording.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "models/async.h"

namespace kirova::app::hosts {

namespace {

using models::HostEditor;

using Operation = QCoro::Task<> (HostEditor::*)();

// Runs one operation of the editor, which may be gone by the time the task starts.
QCoro::Task<> run_operation(QPointer<HostEditor> editor, Operation operation) {
  if (editor) co_await (editor.data()->*operation)();
}

void start(HostEditor* editor, Operation operation) {
  QPointer<HostEditor> target(editor);
  models::spawn([target, operation] { return run_operation(target, operation); });
}

QPushButton* button(const QString& title, const QString& name, QWidget* parent) {
  auto* pushed = new QPushButton(title, parent);
  pushed->setObjectName(name);
  // Only the step's own default answers Return, never whichever button last had focus.
  pushed->setAutoDefault(false);
  return pushed;
}

void set_title(QPushButton* pushed, const QString& title) {
  if (pushed->text() != title) pushed->setText(title);
}

}  // namespace

HostEditorSheet::HostEditorSheet(models::AgentsModel& agents, Target target,
                                 std::shared_ptr<models::Clock> clock, QWidget* parent)
    : QDialog(parent), target_(std::move(target)), editor_(new HostEditor(agents, target_.host, this)) {
  setObjectName("hostEditorSheet");
  const auto& original = editor_->original();
  frame_ =
      ui::make_sheet_frame(this, original ? "Edit " + display_name(*original) : QString("Add a Remote Host"),
                           480, kMinHeight, kMaxHeight, 16);
  const ui::SheetFrame& frame = frame_;
  QWidget* form = frame.form;
  QVBoxLayout* sections = frame.sections;
  fields_ = new HostFields(*editor_, agents, form);
  sections->addWidget(fields_);
  result_ = new HostResult(*editor_, std::move(clock), form);
  sections->addWidget(result_);
  sections->addStretch(1);
  connect(result_, &HostResult::trust_clicked, this, &HostEditorSheet::ask_trust);

  QHBoxLayout* row = frame.buttons;
  remove_ = button("Remove Host…", "removeButton", this);
  remove_->setVisible(original.has_value());
  QPalette destructive = remove_->palette();
  destructive.setColor(QPalette::ButtonText, ui::colours(palette()).red);
  remove_->setPalette(destructive);
  row->addWidget(remove_);
  row->addStretch(1);
  auto* cancel = button("Cancel", "cancelButton", this);
  row->addWidget(cancel);
  save_ = button({}, "saveButton", this);
  row->addWidget(save_);
  follow_up_ = button({}, "followUpButton", this);
  row->addWidget(follow_up_);

  connect(remove_, &QPushButton::clicked, this, &HostEditorSheet::ask_removal);
  // Escape rejects the dialog too.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, [this] { run(buttons_.save.action); });
  connect(follow_up_, &QPushButton::clicked, this, [this] {
    if (buttons_.follow_up) run(buttons_.follow_up->action);
  });

  for (const auto signal : {&HostEditor::step_changed, &HostEditor::password_changed}) {
    connect(editor_, signal, this, &HostEditorSheet::refresh);
  }
  connect(editor_, &HostEditor::is_done_changed, this, [this] {
    if (editor_->is_done()) accept();
  });
  refresh();
}

void HostEditorSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  if (!editor_->original()) fields_->address()->setFocus(Qt::OtherFocusReason);
  // A host marked failing opens on a fresh check, whose result is shown and never saved by itself.
  if (target_.failing) start(editor_, &HostEditor::recheck);
}

void HostEditorSheet::done(int result) {
  editor_->cancel();
  if (dialog_) dialog_->close();
  QDialog::done(result);
}

void HostEditorSheet::run(StepButton::Action action) {
  switch (action) {
    case StepButton::Action::submit:
      start(editor_, &HostEditor::submit);
      break;
    case StepButton::Action::save_anyway:
      start(editor_, &HostEditor::save_anyway);
      break;
    case StepButton::Action::set_up_key_login:
      start(editor_, &HostEditor::set_up_key_login);
      break;
  }
}

void HostEditorSheet::refresh() {
  buttons_ = step_buttons(editor_->step(), editor_->original().has_value(), editor_->password().empty());
  remove_->setEnabled(!editor_->is_busy());
  set_title(save_, buttons_.save.title);
  save_->setEnabled(buttons_.save.enabled);
  follow_up_->setVisible(buttons_.follow_up.has_value());
  if (buttons_.follow_up) {
    set_title(follow_up_, buttons_.follow_up->title);
    follow_up_->setEnabled(buttons_.follow_up->enabled);
  }
  save_->setDefault(!buttons_.follow_up_is_default());
  follow_up_->setDefault(buttons_.follow_up_is_default());
  // As tall as this step's result needs: no empty band under a short one.
  ui::fit_sheet_height(this, frame_, kMinHeight, kMaxHeight);
}

QMessageBox* HostEditorSheet::question(const QString& name, const QString& title, const QString& message,
                                       const QString& action, QMessageBox::ButtonRole role) {
  auto* dialog = new QMessageBox(this);
  dialog->setObjectName(name);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setIcon(QMessageBox::Question);
  dialog->setText(title);
  dialog->setInformativeText(message);
  dialog->addButton(action, role)->setObjectName("confirmButton");
  dialog->addButton(QMessageBox::Cancel)->setObjectName("cancelButton");
  dialog->setDefaultButton(QMessageBox::Cancel);
  // However the question ends, nothing waits for an answer any more.
  connect(dialog, &QMessageBox::finished, this, [this] { dialog_.clear(); });
  dialog_ = dialog;
  return dialog;
}

void HostEditorSheet::ask_trust() {
  if (dialog_) return;
  QMessageBox* dialog = question(
      "trustDialog", "Trust " + host_text(editor_->draft().address) + "'s new identity?",
      "Only if you know it was reinstalled or replaced. This computer forgets the old identity and saves "
      "the new one.",
      "Trust", QMessageBox::AcceptRole);
  connect(dialog->findChild<QPushButton*>("confirmButton"), &QPushButton::clicked, this,
          [this] { start(editor_, &HostEditor::trust_new_identity); });
  dialog->open();
}

void HostEditorSheet::ask_removal() {
  const auto& original = editor_->original();
  if (dialog_ || !original) return;
  QMessageBox* dialog = question("removalDialog", "Remove " + display_name(*original) + "?",
                                 "Its sessions leave the TV. Nothing changes on the computer itself.",
                                 "Remove", QMessageBox::DestructiveRole);
  connect(dialog->findChild<QPushButton*>("confirmButton"), &QPushButton::clicked, this,
          [this] { start(editor_, &HostEditor::remove_host); });
  dialog->open();
}

}  // namespace kirova::app::hosts
