// The menu window's content: the status section, a row per television kept by its id, and the settings
// and quit buttons; every line is read from the cast controller and redrawn on its signals.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "app/menu/tv_row.h"
#include "app/ui/kept_rows.h"
#include "app/ui/rows.h"
#include "models/cast_controller.h"

class QVBoxLayout;

namespace kirova::app::menu {

// The line a blocked search shows, and the help it offers: Linux has no settings pane that grants
// local-network access, so the help names what a firewall must let through.
QString blocked_search_text();
QString firewall_help_text();
// That help in a message of its own, window-modal over `parent` when one is given (the first-run window;
// the menu gives none, since its popup closes as the message takes the focus).
void show_firewall_help(QWidget* parent = nullptr);

class MenuContent final : public QWidget {
  Q_OBJECT
 public:
  MenuContent(models::CastController& cast, std::function<void()> open_settings, std::function<void()> quit,
              QWidget* parent = nullptr);

  // Idempotent: shows what the controller holds now, keeping every row whose television stays.
  void refresh();
  // How a face is named for "Showing <name>" while casting; empty for one it doesn't know.
  void set_face_names(std::function<std::string(const std::string& face_id)> names);
  TvRow* row(const std::string& tv_id) const;

 private:
  models::CastController& cast_;
  std::function<std::string(const std::string&)> face_names_;
  // When the active set was lost, as the clock on the wall showed it; empty while it isn't.
  QString lost_since_;
  ui::StatusLine* status_;
  ui::StatusLine* blocked_;
  ui::MenuButton* firewall_help_;
  ui::KeptRows<TvRow> rows_;
};

}  // namespace kirova::app::menu
