// The 480 px sheet in which a remote host is added, or edited, checked, repaired or removed: the title,
// the fields, the progress and result, the buttons of the editor's step, and the trust and removal
// questions. Every decision is the host editor's; the sheet shows it and calls it.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <optional>
#include <string>

#include "app/hosts/step_buttons.h"
#include "app/ui/sheet.h"
#include "models/agents/host_editor.h"

class QPushButton;

namespace kirova::app::hosts {

class HostFields;
class HostResult;

class HostEditorSheet final : public QDialog {
  Q_OBJECT
 public:
  // What the sheet edits: a stored host (failing when its last status was a failure, so that the sheet
  // opens on a fresh check), or a new host.
  struct Target {
    std::optional<models::RemoteHost> host;
    bool failing = false;

    static Target add() { return {}; }
    static Target edit(models::RemoteHost host, bool failing) { return {std::move(host), failing}; }
    // Tells one opening of the sheet from another: the host's identity, empty when adding.
    std::string identity() const { return host ? host->id() : std::string(); }
  };

  // `clock` times "Copy Key"'s "Copied".
  HostEditorSheet(models::AgentsModel& agents, Target target, std::shared_ptr<models::Clock> clock,
                  QWidget* parent = nullptr);

  const Target& target() const { return target_; }
  models::HostEditor& editor() const { return *editor_; }
  // The open trust or removal question, if any.
  QMessageBox* confirmation() const { return dialog_; }
  bool confirming_trust() const { return dialog_ && dialog_->objectName() == "trustDialog"; }
  bool confirming_removal() const { return dialog_ && dialog_->objectName() == "removalDialog"; }

  // Closing by any route cancels the editor, so answers still under way are dropped and nothing is saved.
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void run(StepButton::Action action);
  void ask_trust();
  void ask_removal();
  QMessageBox* question(const QString& name, const QString& title, const QString& message,
                        const QString& action, QMessageBox::ButtonRole role);

  static constexpr int kMinHeight = 240;
  static constexpr int kMaxHeight = 560;

  Target target_;
  ui::SheetFrame frame_{};
  models::HostEditor* editor_;
  bool shown_ = false;
  HostFields* fields_;
  HostResult* result_;
  QPushButton* remove_;
  QPushButton* save_;
  QPushButton* follow_up_;
  StepButtons buttons_;
  QPointer<QMessageBox> dialog_;
};

}  // namespace kirova::app::hosts
