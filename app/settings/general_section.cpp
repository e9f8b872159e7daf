// The general rows, each read from the settings model or the update host on their signals.
#include "app/settings/general_section.h"

#include <QCheckBox>
#include <QPushButton>

#include "app/ui/rows.h"

namespace kirova::app::settings {

// Shows the rows for login, updates, the stream port and the token file. State reaches the widgets
// through refresh, which runs at the end of the constructor, after each click on a check box, and
// on the connected signals of the settings model and the update host. Changes go the other way
// through the click handlers, which call a setter and then refresh, so a box falls back to the
// reported value if the setter didn't take the change.
GeneralSection::GeneralSection(models::SettingsModel& settings, Updates& updates, QWidget* parent)
    : Section("generalSection", parent), settings_(settings), updates_(updates) {
  login_ = new QCheckBox("Start at login", card());
  login_->setObjectName("startAtLogin");
  // clicked comes from the user and not from the setChecked in refresh, so writing the state back
  // can't call the setter again.
  connect(login_, &QCheckBox::clicked, this, [this](bool on) {
    settings_.set_launches_at_login(on);
    refresh();
  });
  rows()->addWidget(login_);
  approval_ = caption_line(card(), "loginApproval");
  approval_->setText("Allow it in your desktop's settings for apps that start at login.");
  rows()->addWidget(approval_);
  login_error_ = failure_line(card(), "loginError");
  rows()->addWidget(login_error_);
  automatic_ = new QCheckBox("Install updates automatically", card());
  automatic_->setObjectName("installAutomatically");
  connect(automatic_, &QCheckBox::clicked, this, [this](bool on) {
    updates_.set_installs_automatically(on);
    refresh();
  });
  rows()->addWidget(automatic_);
  check_ = new QPushButton("Check for Updates…", card());
  check_->setObjectName("checkForUpdates");
  connect(check_, &QPushButton::clicked, this, [this] {
    // The controller can be null, and then a click does nothing.
    if (auto* controller = updates_.controller()) controller->check_for_updates();
  });
  // Left alignment keeps the button at its own width; without it the layout could stretch it
  // across the card.
  rows()->addWidget(check_, 0, Qt::AlignLeft);
  check_status_ = caption_line(card(), "updateStatus");
  rows()->addWidget(check_status_);
  // A build without a feed (a distribution's package, a developer's tree) is updated by whoever built it.
  updates_off_ = caption_line(card(), "updatesOff");
  updates_off_->setText("This build has no update feed, so it doesn't update itself.");
  rows()->addWidget(updates_off_);
  stream_port_ = caption_line(card(), "streamPort");
  rows()->addWidget(stream_port_);
  token_file_ = caption_line(card(), "tokenFile");
  // Selectable, so that the path can be copied.
  token_file_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  rows()->addWidget(token_file_);

  connect(&settings_, &models::SettingsModel::login_status_changed, this, &GeneralSection::refresh);
  connect(&settings_, &models::SettingsModel::login_error_changed, this, &GeneralSection::refresh);
  // No signal for the port or the token file is connected here, so both are read again when one of
  // these fires, such as this one on a change of visibility.
  connect(&settings_, &models::SettingsModel::is_visible_changed, this, &GeneralSection::refresh);
  connect(&updates_, &Updates::is_available_changed, this, &GeneralSection::refresh);
  connect(&updates_, &Updates::installs_automatically_changed, this, &GeneralSection::refresh);
  refresh();
}

void GeneralSection::refresh() {
  if (login_->isChecked() != settings_.launches_at_login()) login_->setChecked(settings_.launches_at_login());
  show_if(approval_, settings_.login_status() == models::LoginItemStatus::requires_approval);
  const auto& error = settings_.login_error();
  ui::set_text(login_error_, error ? QString::fromStdString(*error) : QString());
  show_if(login_error_, error.has_value());
  if (automatic_->isChecked() != updates_.installs_automatically())
    automatic_->setChecked(updates_.installs_automatically());
  automatic_->setEnabled(updates_.is_available());
  check_->setEnabled(updates_.is_available());
  // Two tests, since updates can be unavailable in a build that does carry a feed; the update
  // controls are then disabled but this line stays hidden.
  show_if(updates_off_, !updates_.is_available() && !carries_update_feed(updates_.bundle()));
  const auto port = settings_.stream_port();
  // Without a port the text is empty and the row hidden; a port such as 8010 takes the place of
  // %1.
  ui::set_text(stream_port_, port ? QString("The stream to the TV uses port %1 each time it is free, so a "
                                            "firewall rule can allow it.")
                                        .arg(*port)
                                  : QString());
  show_if(stream_port_, port.has_value());
  const auto token_file = settings_.token_file();
  ui::set_text(token_file_, token_file
                                ? QString("The keyring refused the face tools token, so it is kept in %1, "
                                          "which only you can read.")
                                      .arg(QString::fromStdString(token_file->string()))
                                : QString());
  show_if(token_file_, token_file.has_value());
  // The updater comes when the update host starts; its answers are followed from then on.
  UpdaterFramework* controller = updates_.controller();
  // watched_ holds the controller already connected, so repeated refreshes don't pile up
  // connections that would each run refresh for one status change. While there is no controller,
  // the status is empty and its line hidden.
  if (controller && controller != watched_) {
    watched_ = controller;
    connect(controller, &UpdaterFramework::status_changed, this, &GeneralSection::refresh);
  }
  const QString status = controller ? controller->status() : QString();
  ui::set_text(check_status_, status);
  show_if(check_status_, !status.isEmpty());
}

}  // namespace kirova::app::settings
