// The menu window's sections and how they follow the cast controller.
#include "app/menu/menu_content.h"

#include <QLocale>
#include <QMessageBox>
#include <QTime>
#include <QVBoxLayout>

#include "models/async.h"
#include "models/connections/face_server.h"

namespace kirova::app::menu {

namespace {

// Builds the menu's fixed widgets once and redraws whatever can change from the cast controller.
// The constructor ties ten controller signals to one refresh(), which reads the whole state again
// instead of applying a single change, so it doesn't matter which signal came or in what order.
// Clicks go the other way: a row finds its television in the controller's current list and spawns
// a task that toggles it, and the outcome comes back through the same signals.
QString app_name() { return QString::fromStdString(models::connections::AppIdentity::name()); }

// The controller may be gone by the loop turn the task starts on.
QCoro::Task<> toggle(QPointer<models::CastController> cast, TV tv) {
  // The television is a by-value parameter, so the coroutine's frame holds it until the task gets
  // its turn.
  if (cast) co_await cast->toggle(std::move(tv));
}

}  // namespace

QString blocked_search_text() { return "Can't search the local network"; }

// UDP 1900 is the SSDP port, which is why ufw is given the number and firewalld the service name.
QString firewall_help_text() {
  return "Check that this computer is on the same network as the TV. " + app_name() +
         " finds TVs on UDP port 1900 and sends the dashboard from a TCP port of its own. If a firewall is "
         "on, allow both, for example with “sudo ufw allow 1900/udp” (ufw) or “sudo firewall-cmd "
         "--add-service=ssdp” (firewalld), and allow the TV to connect to this computer.";
}

MenuContent::MenuContent(models::CastController& cast, std::function<void()> open_settings,
                         std::function<void()> quit, QWidget* parent)
    : QWidget(parent), cast_(cast) {
  setObjectName("menuContent");
  setFixedWidth(280);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(2);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  blocked_ = new ui::StatusLine(this);
  blocked_->setObjectName("blockedLine");
  blocked_->setText(blocked_search_text());
  layout->addWidget(blocked_);
  firewall_help_ = new ui::MenuButton("Firewall Help…", this);
  firewall_help_->setObjectName("firewallHelpButton");
  connect(firewall_help_, &QAbstractButton::clicked, this, [] { show_firewall_help(); });
  layout->addWidget(firewall_help_);
  status_ = new ui::StatusLine(this);
  status_->setObjectName("statusLine");
  layout->addWidget(status_);

  // Only television rows live in this nested layout, so refresh() can use a television's index in
  // the list as its row's place.
  auto* rows = new QVBoxLayout;
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(2);
  layout->addLayout(rows);
  rows_.place_in(rows);

  layout->addSpacing(4);
  auto* divider = new ui::Divider(this);
  divider->setObjectName("divider");
  layout->addWidget(divider);
  layout->addSpacing(4);
  auto* settings = new ui::MenuButton("Settings…", this);
  settings->setObjectName("settingsButton");
  connect(settings, &QAbstractButton::clicked, this,
          [open_settings = std::move(open_settings)] { open_settings(); });
  layout->addWidget(settings);
  auto* quit_button = new ui::MenuButton("Quit " + app_name(), this);
  quit_button->setObjectName("quitButton");
  connect(quit_button, &QAbstractButton::clicked, this, [quit = std::move(quit)] { quit(); });
  layout->addWidget(quit_button);

  // The braced list needs one common type, so a signal can join it only if its signature matches
  // the others'.
  for (const auto signal :
       {&models::CastController::tvs_changed, &models::CastController::is_searching_changed,
        &models::CastController::network_access_changed, &models::CastController::menu_is_open_changed,
        &models::CastController::active_tv_changed, &models::CastController::active_state_changed,
        &models::CastController::failure_changed, &models::CastController::answered_changed,
        &models::CastController::resuming_changed, &models::CastController::showing_changed}) {
    connect(&cast_, signal, this, &MenuContent::refresh);
  }
  // No signal has come yet, so the first state is drawn here.
  refresh();
}

TvRow* MenuContent::row(const std::string& tv_id) const { return rows_.find(tv_id); }

// Face names come from outside the controller and no signal announces them, hence the redraw here.
void MenuContent::set_face_names(std::function<std::string(const std::string& face_id)> names) {
  face_names_ = std::move(names);
  refresh();
}

void MenuContent::refresh() {
  const bool blocked = cast_.network_access() == models::NetworkAccess::blocked;
  const auto& tvs = cast_.tvs();
  blocked_->setVisible(blocked);
  firewall_help_->setVisible(blocked);
  const auto resuming = cast_.resuming_on();
  // Blocked access hides this line whatever else holds. Otherwise a resume shows it even above
  // listed televisions, and an empty list shows how the search stands.
  status_->setVisible(!blocked && (tvs.empty() || resuming));
  if (resuming) {
    ui::set_text(status_, "Resuming on " + QString::fromStdString(resuming->name) + "…");
  } else {
    ui::set_text(status_, cast_.is_searching() ? "Looking for TVs…" : "No TVs found");
  }

  // The face on the set, by its name.
  const std::string face = face_names_ ? face_names_(cast_.showing().face_id) : std::string();
  const QString showing =
      face.empty() ? QString("Showing dashboard") : "Showing " + QString::fromStdString(face);
  // Noted at the first refresh of the episode, which the state's change brings at once.
  const auto& active = cast_.active_tv();
  // The time is stamped once per episode: a set lost at 14:05 that turns from reconnecting to not
  // found at 14:20 still reads 14:05.
  if (!active || !is_getting_back(cast_.active_state())) {
    lost_since_.clear();
  } else if (lost_since_.isEmpty()) {
    lost_since_ = QLocale().toString(QTime::currentTime(), QLocale::ShortFormat);
  }
  for (std::size_t index = 0; index < tvs.size(); ++index) {
    const TV& tv = tvs[index];
    TvRow* row = rows_.keep(tv.id(), static_cast<int>(index), [this, &tv] {
      QPointer<models::CastController> cast(&cast_);
      // The row outlives this refresh, so its handler keeps a copy of the id and a guarded
      // pointer, not the reference to tv.
      auto* made = new TvRow([cast, id = tv.id()] {
        if (cast == nullptr) return;
        // Looking the id up at click time ignores a set that has left the list and passes on its
        // current details.
        for (const TV& listed : cast->tvs()) {
          if (listed.id() != id) continue;
          // The toggle runs as its own task; the click returns at once.
          models::spawn([cast, listed] { return toggle(cast, listed); });
        }
      });
      made->setObjectName(QString::fromStdString("tvRow:" + tv.id()));
      return made;
    });
    const bool lost = active && active->id() == tv.id() && is_getting_back(cast_.state(tv));
    row->set_value({tv, cast_.state(tv), cast_.did_answer(tv), showing, cast_.menu_is_open(),
                    lost ? lost_since_ : QString()});
  }
  // Has to follow the loop: a row the loop didn't ask for belongs to a television no longer
  // listed.
  rows_.drop_unkept();
}

void show_firewall_help(QWidget* parent) {
  auto* box = new QMessageBox(QMessageBox::Information, blocked_search_text(), firewall_help_text(),
                              QMessageBox::Ok, parent);
  box->setObjectName("firewallHelp");
  // Without a parent nothing owns the box, so closing it must also delete it. open() returns at
  // once, which rules out a box on the stack.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace kirova::app::menu
