// The hosts section's rows kept in the model's order by identity, the toggles' tasks, the sheet's target,
// and the polling task started and stopped with the section's visibility and the polling flag.
#include "app/hosts/remote_hosts_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <set>

#include "app/hosts/host_row.h"
#include "app/hosts/status_polling.h"
#include "app/ui/rows.h"
#include "app/ui/section.h"

namespace kirova::app::hosts {

namespace {

// Keeps one row per remote host, one editor sheet at a time, and a polling task that runs while
// the section is visible and polling is on. Changes in the model lead to `refresh`, which fits the
// rows to the host list; clicks in a row lead to this task or to `open_editor`. Tasks may outlive
// the section, so they carry copies and a `QPointer` to the model, which becomes null when the
// model is deleted, and this one then does nothing.
QCoro::Task<> set_enabled(QPointer<models::AgentsModel> agents, bool enabled, models::RemoteHost host) {
  if (agents) co_await agents->set_enabled(enabled, std::move(host));
}

}  // namespace

RemoteHostsSection::RemoteHostsSection(models::AgentsModel& agents, std::shared_ptr<models::Clock> clock,
                                       QWidget* parent)
    : QWidget(parent), agents_(agents), clock_(std::move(clock)) {
  setObjectName("remoteHostsSection");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* section = new ui::SectionFrame(
      "Remote hosts", "Sessions are read over SSH. Nothing is installed on the other computers.", this);
  outer->addWidget(section);
  QWidget* box = section->box();
  layout_ = section->rows();

  empty_ =
      new QLabel("Add a computer you reach over SSH to show its Claude Code and Codex sessions too.", box);
  empty_->setObjectName("emptyText");
  empty_->setWordWrap(true);
  ui::make_secondary(empty_);
  layout_->addWidget(empty_);

  add_row_ = new QWidget(box);
  auto* add_layout = new QHBoxLayout(add_row_);
  add_layout->setContentsMargins(0, 0, 0, 0);
  auto* add = new QPushButton("Add Host…", add_row_);
  add->setObjectName("addHostButton");
  add->setAutoDefault(false);
  add_layout->addWidget(add);
  add_layout->addStretch(1);
  layout_->addWidget(add_row_);
  connect(add, &QPushButton::clicked, this, [this] { open_editor(HostEditorSheet::Target::add()); });

  error_ = new QLabel(box);
  error_->setObjectName("error");
  ui::make_failure_line(error_);
  layout_->addWidget(error_);

  for (const auto signal : {&models::AgentsModel::hosts_changed, &models::AgentsModel::status_changed,
                            &models::AgentsModel::error_changed}) {
    connect(&agents_, signal, this, &RemoteHostsSection::refresh);
  }
  refresh();
}

// The section does not own the spawned task; cancelling its token is how the task is told to end.
RemoteHostsSection::~RemoteHostsSection() { stop_polling(); }

// Gives null for an identity that has no row.
HostRow* RemoteHostsSection::row(const std::string& id) const {
  const auto found = rows_.find(id);
  return found == rows_.end() ? nullptr : found->second;
}

// Both handlers ask the row for its host when clicked, so they use what the last `show_host`
// stored and not the host the row was made for.
HostRow* RemoteHostsSection::make_row(const std::string& id) {
  auto* row = new HostRow(id, this);
  connect(row, &HostRow::edit_clicked, this,
          [this, row] { open_editor(HostEditorSheet::Target::edit(row->host(), row->failing())); });
  connect(row, &HostRow::enabled_clicked, this, [this, row](bool enabled) {
    QPointer<models::AgentsModel> agents(&agents_);
    // Captured by value because the row may be gone before the task ends. `enabled` is the
    // switch's new state, while the host is still the row's stored copy.
    models::spawn([agents, enabled, host = row->host()] { return set_enabled(agents, enabled, host); });
  });
  return row;
}

void RemoteHostsSection::refresh() {
  const auto& hosts = agents_.hosts();
  std::set<std::string> listed;
  for (const auto& host : hosts) listed.insert(host.id());
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (listed.contains(it->first)) {
      ++it;
      continue;
    }
    layout_->removeWidget(it->second);
    // Taking a widget out of the layout does not hide it, and it would stay on screen until its
    // deletion.
    it->second->hide();
    // A refresh could be running inside one of this row's own signals, so the deletion waits for
    // the event loop.
    it->second->deleteLater();
    // Erasing invalidates the iterator, so the loop goes on from the one returned.
    it = rows_.erase(it);
  }
  // The rows sit between the empty text and "Add Host…", in the model's order; a row that is already in
  // its place is left alone, so hover and focus stay on it.
  int index = layout_->indexOf(empty_) + 1;
  for (const auto& host : hosts) {
    // A new identity gets a null entry here, which the reference lets the next line fill in.
    HostRow*& row = rows_[host.id()];
    if (row == nullptr) row = make_row(host.id());
    // A new row has index -1 and so is inserted. If rows A and B stand at 1 and 2 and the model
    // now lists B first, B moves to 1, which pushes A to 2, and A is not touched.
    if (layout_->indexOf(row) != index) {
      layout_->removeWidget(row);
      layout_->insertWidget(index, row);
    }
    row->show_host(host, resolved_status(host, agents_.status()));
    ++index;
  }
  empty_->setVisible(hosts.empty());

  const auto& error = agents_.error();
  ui::set_text(error_, QString::fromStdString(error.value_or("")));
  error_->setVisible(error.has_value());
}

void RemoteHostsSection::open_editor(HostEditorSheet::Target target) {
  if (sheet_) {
    // Adding has an empty identity, so a second "Add Host…" keeps the open sheet and what was
    // typed in it.
    if (sheet_->target().identity() == target.identity()) return;
    // Another host's sheet takes the place of the open one.
    sheet_->reject();
  }
  // Set after the rejection above, because the old sheet's `finished` handler clears this value,
  // and copied before the target is moved into the new sheet.
  editing_ = target;
  auto* sheet = new HostEditorSheet(agents_, std::move(target), clock_, window());
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  connect(sheet, &QDialog::finished, this, [this, sheet] {
    // Only the current sheet may clear the target; a replaced one that finishes late must not.
    if (sheet_ == sheet) editing_.reset();
  });
  sheet_ = sheet;
  // Returns at once with the sheet modal to its window, so the section goes on refreshing behind
  // it.
  sheet->open();
}

void RemoteHostsSection::set_polling(bool polling) {
  // Setting the same value again leaves a running poll undisturbed.
  if (polling == polling_) return;
  polling_ = polling;
  // While the section is hidden only the flag is kept, and `showEvent` starts the polling later.
  if (isVisible()) restart_polling();
}

void RemoteHostsSection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  restart_polling();
}

void RemoteHostsSection::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  stop_polling();
}

void RemoteHostsSection::restart_polling() {
  // Cancels the earlier task first, so two polls are not left running side by side.
  stop_polling();
  if (!polling_) return;
  models::CancelToken token;
  // One copy of the token stays here for `stop_polling`, and another goes with the task.
  poll_ = token;
  QPointer<models::AgentsModel> agents(&agents_);
  models::spawn([agents, clock = clock_, token] { return poll_host_status(agents, clock, token); });
}

// May be called repeatedly, as when hiding is followed by destruction: without a token it does
// nothing.
void RemoteHostsSection::stop_polling() {
  if (poll_) poll_->cancel();
  poll_.reset();
}

}  // namespace kirova::app::hosts
