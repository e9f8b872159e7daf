// The host row's widgets and how they follow the host and its status.
#include "app/hosts/host_row.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/hosts/status_dot.h"
#include "app/hosts/wording.h"
#include "app/ui/rows.h"

namespace kirova::app::hosts {

// Chooses the status that applies to a host and shows both in one row of widgets. A switched-off
// host, or one without an entry in the map, gets no status, which hides the state text and clears
// the tooltip. `show_host` keeps copies of what it was given, and `failing` and the host accessor
// answer from them, so a new row must be filled before it is asked. Clicks leave the row as
// signals and change no model here.
std::optional<models::HostStatus> resolved_status(const models::RemoteHost& host,
                                                  const std::map<std::string, models::HostStatus>& statuses) {
  if (!host.enabled) return std::nullopt;
  const auto found = statuses.find(host.id());
  if (found == statuses.end()) return std::nullopt;
  return found->second;
}

HostRow::HostRow(const std::string& id, QWidget* parent) : QWidget(parent) {
  setObjectName(QString::fromStdString("hostRow:" + id));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  dot_ = new StatusDot(this);
  row->addWidget(dot_, 0, Qt::AlignVCenter);
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  name_ = new QLabel(this);
  name_->setObjectName("hostName");
  // Shows a name with characters such as < or & literally, where the label might otherwise take it
  // for rich text.
  name_->setTextFormat(Qt::PlainText);
  names->addWidget(name_);
  id_ = new QLabel(this);
  id_->setObjectName("hostId");
  id_->setTextFormat(Qt::PlainText);
  id_->setFont(ui::caption_font(id_->font()));
  ui::make_secondary(id_);
  names->addWidget(id_);
  row->addLayout(names);
  state_ = new QLabel(this);
  state_->setObjectName("hostState");
  ui::make_secondary(state_);
  row->addWidget(state_, 0, Qt::AlignVCenter);
  // Takes up the spare width, so the button and switch stay at the right edge whatever the length
  // of the name.
  row->addStretch(1);

  auto* controls = new QHBoxLayout;
  controls->setSpacing(12);
  edit_ = new QPushButton("Edit…", this);
  edit_->setObjectName("editButton");
  edit_->setAutoDefault(false);
  controls->addWidget(edit_);
  enabled_ = new QCheckBox(this);
  enabled_->setObjectName("enabledSwitch");
  controls->addWidget(enabled_);
  row->addLayout(controls);

  connect(edit_, &QPushButton::clicked, this, &HostRow::edit_clicked);
  // Only the user's click reaches the model; the row's own updates go through `show_host`.
  connect(enabled_, &QCheckBox::clicked, this, &HostRow::enabled_clicked);
}

void HostRow::show_host(const models::RemoteHost& host, const std::optional<models::HostStatus>& status) {
  host_ = host;
  status_ = status;
  dot_->set_state(status ? std::optional(status->state) : std::nullopt);
  const QString name = display_name(host);
  ui::set_text(name_, name);
  ui::set_text(id_, QString::fromStdString(host.id()));
  // The identity gets its own line only when the host has a name.
  id_->setVisible(host.name.has_value());
  ui::set_text(state_, status ? state_text(status->state) : QString());
  state_->setVisible(status.has_value());
  // A click flips the switch at once. If the model still reports the old value at the next update,
  // this turns it back, so the switch ends up showing the model's state.
  if (enabled_->isChecked() != host.enabled) enabled_->setChecked(host.enabled);
  enabled_->setAccessibleName(name);
  // Needs both a status and an error in it; otherwise the tip is emptied, so an old error does not
  // linger.
  const QString tip = status && status->error ? QString::fromStdString(*status->error) : QString();
  if (toolTip() != tip) setToolTip(tip);
}

// False without a status, so a switched-off or not yet listed host does not count as failing; the
// other states do not either.
bool HostRow::failing() const {
  using State = models::HostStatus::State;
  return status_ && (status_->state == State::unreachable || status_->state == State::auth_failed);
}

}  // namespace kirova::app::hosts
