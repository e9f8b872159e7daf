// The settings row "Make your own faces" and the 540 px sheet it opens: the intro, one row per AI app with
// its confirmation dialogs, the keep-running note and the folded by-hand texts, or the server's failure.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <optional>
#include <vector>

#include "app/makefaces/by_hand.h"
#include "app/makefaces/client_row.h"

class QToolButton;

namespace kirova::app::makefaces {

class MakeFacesSheet final : public QDialog {
  Q_OBJECT
 public:
  // The change waiting for the user's word.
  struct Change {
    AgentClient client;
    bool connecting;
    bool operator==(const Change&) const = default;
  };

  // `clock` times the copy buttons' "Copied".
  MakeFacesSheet(AgentConnections& connections, StartAtLogin& login, std::shared_ptr<models::Clock> clock,
                 QWidget* parent = nullptr);

  const std::optional<Change>& confirming() const { return confirming_; }
  bool shows_by_hand() const { return shows_by_hand_; }
  void set_shows_by_hand(bool shown);
  // The open confirmation dialog, if any.
  QMessageBox* confirmation() const { return dialog_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ask(Change change);

  AgentConnections& connections_;
  std::optional<Change> confirming_;
  bool shows_by_hand_ = false;
  bool refreshed_ = false;
  QToolButton* by_hand_toggle_ = nullptr;
  QWidget* by_hand_ = nullptr;
  QPointer<QMessageBox> dialog_;
};

// The faces section's row; each "Set Up…" opens a fresh sheet, window-modal on the settings window.
class MakeFacesRow final : public QWidget {
  Q_OBJECT
 public:
  MakeFacesRow(AgentConnections& connections, StartAtLogin& login, std::shared_ptr<models::Clock> clock,
               QWidget* parent = nullptr);
  bool showing() const { return sheet_ != nullptr; }
  MakeFacesSheet* sheet() const { return sheet_; }

 private:
  AgentConnections& connections_;
  StartAtLogin& login_;
  std::shared_ptr<models::Clock> clock_;
  QPointer<MakeFacesSheet> sheet_;
};

}  // namespace kirova::app::makefaces
