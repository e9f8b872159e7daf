// The "Remote hosts" section: one row per host, updated by identity, the text for an empty list, "Add
// Host…", the agents model's last error, the status polling while the settings window is visible, and
// the host editor sheet.
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/hosts/host_editor_sheet.h"
#include "models/agents/agents_model.h"
#include "models/async.h"

class QLabel;
class QVBoxLayout;

namespace kirova::app::hosts {

class HostRow;

class RemoteHostsSection final : public QWidget {
  Q_OBJECT
 public:
  // The clock paces the status polling.
  RemoteHostsSection(models::AgentsModel& agents, std::shared_ptr<models::Clock> clock,
                     QWidget* parent = nullptr);
  ~RemoteHostsSection() override;

  // Whether statuses are polled while the section is on screen: the settings window is visible.
  void set_polling(bool polling);
  bool polling() const { return polling_; }
  // A polling task runs.
  bool is_polling() const { return poll_.has_value(); }

  HostRow* row(const std::string& id) const;
  const std::optional<HostEditorSheet::Target>& editing() const { return editing_; }
  HostEditorSheet* sheet() const { return sheet_; }
  void open_editor(HostEditorSheet::Target target);

  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void restart_polling();
  void stop_polling();
  HostRow* make_row(const std::string& id);

  models::AgentsModel& agents_;
  std::shared_ptr<models::Clock> clock_;
  bool polling_ = false;
  std::optional<models::CancelToken> poll_;
  QLabel* empty_;
  std::map<std::string, HostRow*> rows_;
  QWidget* add_row_;
  QLabel* error_;
  std::optional<HostEditorSheet::Target> editing_;
  QPointer<HostEditorSheet> sheet_;
  QVBoxLayout* layout_;
};

}  // namespace kirova::app::hosts
