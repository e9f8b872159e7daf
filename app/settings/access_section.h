// The calendars or reminders section: asks for a calendar folder while none can be read, says what is
// wrong when reading was refused, and once granted lists the kind's lists with a switch each; another
// folder can be chosen in every state.
#pragma once

#include <QCheckBox>
#include <QPointer>
#include <functional>
#include <map>
#include <string>

#include "app/settings/form.h"
#include "models/homedata/calendar_feed.h"

class QPushButton;

namespace kirova::app::settings {

// Asks the user for the folder the calendars are read from, without waiting; `chosen` runs once a folder
// was picked and kept. The composition root gives the real one; tests give their own.
using ChooseCalendarFolder = std::function<void(QWidget* parent, std::function<void()> chosen)>;
// The folder the user chose, as the no-lists text names it; empty while the default folder is read.
using ChosenCalendarFolder = std::function<QString()>;

// One list: its colour dot, its title and its account (dimmed), with its switch.
class ListToggle final : public QWidget {
  Q_OBJECT
 public:
  explicit ListToggle(std::function<void(bool)> switched, QWidget* parent = nullptr);
  void set_value(const models::DataList& list, bool shown);
  QCheckBox* toggle() const { return toggle_; }
  QColor dot() const { return dot_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor dot_;
  QLabel* title_;
  QLabel* account_;
  QCheckBox* toggle_;
};

class AccessSection final : public Section {
  Q_OBJECT
 public:
  AccessSection(models::CalendarFeed& feed, models::EventKind kind, ChooseCalendarFolder choose,
                QWidget* parent = nullptr, ChosenCalendarFolder chosen = nullptr);

  // Idempotent: keeps each list's toggle by the list's id.
  void refresh();
  ListToggle* list(const std::string& id) const;

 private:
  void ask_for_folder();

  QPointer<models::CalendarFeed> feed_;
  models::EventKind kind_;
  ChooseCalendarFolder choose_;
  ChosenCalendarFolder chosen_;
  QWidget* ask_row_;
  QWidget* denied_row_;
  QWidget* folder_row_;  // the button alone, while granted or restricted
  QLabel* restricted_;
  QLabel* no_lists_;
  QVBoxLayout* lists_;
  std::map<std::string, ListToggle*> by_id_;
};

}  // namespace kirova::app::settings
