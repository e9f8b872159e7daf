// The two parts of the make-faces sheet shown while the face tools server runs: the note on keeping the
// application running with its start-at-login switch, and every text for setting an app up by hand.
#pragma once

#include <QObject>
#include <QWidget>

#include <memory>

#include "models/async.h"
#include "models/connections/face_server.h"

class QCheckBox;

namespace kirova::app::makefaces {

// What the keep-running note needs of the settings model: the login item's state and its switch.
class StartAtLogin : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // True also while the user's approval is pending.
  virtual bool launches_at_login() const = 0;
  virtual void set_launches_at_login(bool on) = 0;

 signals:
  void launches_at_login_changed();
};

class KeepRunning final : public QWidget {
  Q_OBJECT
 public:
  explicit KeepRunning(StartAtLogin& login, QWidget* parent = nullptr);
  void refresh();

 private:
  StartAtLogin& login_;
  QCheckBox* switch_;
};

struct CopyText {
  QString label;
  QString value;
};
// The seven labelled texts, in the order shown.
std::vector<CopyText> by_hand_texts(const models::connections::MCPEndpoint& server);

class ByHand final : public QWidget {
  Q_OBJECT
 public:
  // `clock` times the copy buttons' "Copied".
  ByHand(models::connections::MCPEndpoint server, std::shared_ptr<models::Clock> clock,
         QWidget* parent = nullptr);
};

}  // namespace kirova::app::makefaces
