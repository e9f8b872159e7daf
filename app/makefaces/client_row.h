// One AI app in the make-faces sheet: its name over its status line, the control that changes it, and
// "Restart Claude" under Claude's row while the running app has not read the change.
#pragma once

#include <QWidget>
#include <functional>

#include "app/makefaces/wording.h"

class QLabel;
class QPushButton;
class QProgressBar;

namespace kirova::app::makefaces {

class ClientRow final : public QWidget {
  Q_OBJECT
 public:
  // `ask` asks the sheet to confirm connecting (true) or disconnecting (false) this app.
  ClientRow(AgentConnections& connections, AgentClient client, std::function<void(bool)> ask,
            std::function<void()> show_by_hand, QWidget* parent = nullptr);

  void refresh();

 private:
  AgentConnections& connections_;
  AgentClient client_;
  QWidget* labelled_;
  QLabel* check_;
  QLabel* status_;
  QProgressBar* progress_;
  QPushButton* button_;
  QPushButton* restart_;
  ClientControl::Kind control_ = ClientControl::Kind::none;
};

}  // namespace kirova::app::makefaces
