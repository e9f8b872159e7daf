// The host editor's progress and result: the progress line while checking or setting up, the check's
// sentence and detail, what the outcome calls for (trusting a new identity, the one-time password, the key
// to add by hand) and the red failure line.
#pragma once

#include <QWidget>
#include <memory>

#include "models/async.h"

#include "models/agents/host_editor.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kirova::app::hosts {

class HostResult final : public QWidget {
  Q_OBJECT
 public:
  // `clock` times "Copy Key"'s "Copied".
  HostResult(models::HostEditor& editor, std::shared_ptr<models::Clock> clock, QWidget* parent = nullptr);

  QLineEdit* password() const { return password_; }
  void refresh();

 signals:
  // "Trust New Identity…": the sheet asks first.
  void trust_clicked();

 private:
  models::HostEditor& editor_;
  QWidget* progress_row_;
  QLabel* progress_text_;
  QWidget* result_row_;
  QLabel* result_icon_;
  QLabel* result_text_;
  QLabel* message_;
  QPushButton* trust_;
  QWidget* password_row_;
  QLineEdit* password_;
  QLabel* password_note_;
  QPlainTextEdit* key_;
  QPushButton* copy_key_;
  QLabel* failure_;
};

}  // namespace kirova::app::hosts
