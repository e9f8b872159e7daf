// The host editor's fields: the address with its "From SSH Config" menu, the user name, the port and the
// name on the television, each editing the editor's draft in place, and the red problem line under them.
#pragma once

#include <QWidget>
#include <vector>

#include "models/agents/host_editor.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace kirova::app::hosts {

class HostFields final : public QWidget {
  Q_OBJECT
 public:
  HostFields(models::HostEditor& editor, models::AgentsModel& agents, QWidget* parent = nullptr);

  QLineEdit* address() const { return address_; }
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Writes one typed field into the draft.
  void edit(std::string models::HostDraft::*field, const QString& text);
  void show_suggestions(const std::vector<std::string>& aliases);

  models::HostEditor& editor_;
  models::AgentsModel& agents_;
  QWidget* fields_;
  QLineEdit* address_;
  QPushButton* from_config_;
  QMenu* aliases_;
  std::vector<std::string> shown_aliases_;
  QLineEdit* user_;
  QLineEdit* port_;
  QLineEdit* name_;
  QLabel* problem_;
};

}  // namespace kirova::app::hosts
