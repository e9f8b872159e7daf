// One remote host in the hosts section: its status dot, name, identity and state, "Edit…" and the switch
// that follows it, with the last connection error as the row's tooltip.
#pragma once

#include <QWidget>
#include <map>
#include <optional>
#include <string>

#include "models/agents/agents.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace kirova::app::hosts {

class StatusDot;

// The status a row shows: the one listed under the host's identity, and none for a switched-off host
// even while the core still lists one.
std::optional<models::HostStatus> resolved_status(const models::RemoteHost& host,
                                                  const std::map<std::string, models::HostStatus>& statuses);

class HostRow final : public QWidget {
  Q_OBJECT
 public:
  explicit HostRow(const std::string& id, QWidget* parent = nullptr);

  // Updates the row in place, so that hover and focus survive.
  void show_host(const models::RemoteHost& host, const std::optional<models::HostStatus>& status);
  const models::RemoteHost& host() const { return host_; }
  // The host's last status was a failure, so its editor opens on a fresh check.
  bool failing() const;

 signals:
  void edit_clicked();
  void enabled_clicked(bool enabled);

 private:
  models::RemoteHost host_;
  std::optional<models::HostStatus> status_;
  StatusDot* dot_;
  QLabel* name_;
  QLabel* id_;
  QLabel* state_;
  QPushButton* edit_;
  QCheckBox* enabled_;
};

}  // namespace kirova::app::hosts
