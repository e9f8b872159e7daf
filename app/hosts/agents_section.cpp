// The picker of session windows, the agent toggles, and the hosts section following the window's
// visibility.
#include "app/hosts/agents_section.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/hosts/remote_hosts_section.h"
#include "app/hosts/wording.h"
#include "app/ui/section.h"

namespace kirova::app::hosts {

AgentsSection::AgentsSection(models::SettingsModel& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
  setObjectName("agentsSection");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* section = new ui::SectionFrame("Agents", {}, this);
  outer->addWidget(section);
  QWidget* box = section->box();

  auto* picker_row = new QWidget(box);
  auto* picker_layout = new QHBoxLayout(picker_row);
  picker_layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel("Show sessions from the last", picker_row);
  picker_layout->addWidget(label, 1);
  picker_ = new QComboBox(picker_row);
  picker_->setObjectName("sessionWindowPicker");
  picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  label->setBuddy(picker_);
  picker_layout->addWidget(picker_);
  section->rows()->addWidget(picker_row);
  connect(picker_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0 && index < static_cast<int>(choices_.size())) settings_.set_session_hours(choices_[index]);
  });
  connect(&settings_, &models::SettingsModel::session_hours_changed, this, &AgentsSection::refresh);

  if (models::AgentsModel* agents = settings_.agents()) {
    for (const Agent agent : models::kAllAgents) {
      auto* toggle = new QCheckBox(agent_name(agent), box);
      toggle->setObjectName(QString("agentToggle:") + QString::fromUtf8(models::agent_id(agent)));
      section->rows()->addWidget(toggle);
      toggles_.push_back(toggle);
      connect(toggle, &QCheckBox::clicked, this, [this, agent](bool shown) {
        if (models::AgentsModel* agents = settings_.agents()) agents->set_shown(shown, agent);
      });
    }
    connect(agents, &models::AgentsModel::hidden_agents_changed, this, &AgentsSection::refresh);
  }
  refresh();
}

void AgentsSection::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The hours are written in the locale's numbers.
  if (event->type() == QEvent::LocaleChange) refresh();
}

void AgentsSection::refresh() {
  const double hours = settings_.session_hours();
  const auto choices = session_window_choices(hours);
  if (choices != choices_) {
    // The list changes only with the value, never while the user is choosing from it.
    choices_ = choices;
    while (picker_->count() > static_cast<int>(choices_.size())) picker_->removeItem(picker_->count() - 1);
    while (picker_->count() < static_cast<int>(choices_.size())) picker_->addItem({});
  }
  for (std::size_t i = 0; i < choices_.size(); ++i) {
    const QString text = session_window_text(choices_[i]);
    if (picker_->itemText(static_cast<int>(i)) != text) picker_->setItemText(static_cast<int>(i), text);
  }
  const auto at = std::find(choices_.begin(), choices_.end(), hours) - choices_.begin();
  if (picker_->currentIndex() != at) picker_->setCurrentIndex(static_cast<int>(at));

  if (models::AgentsModel* agents = settings_.agents()) {
    for (std::size_t i = 0; i < toggles_.size(); ++i) {
      const bool shown = agents->is_shown(models::kAllAgents[i]);
      if (toggles_[i]->isChecked() != shown) toggles_[i]->setChecked(shown);
    }
  }
}

std::vector<QWidget*> agents_settings(models::SettingsModel& settings, std::shared_ptr<models::Clock> clock,
                                      QWidget* parent) {
  std::vector<QWidget*> sections{new AgentsSection(settings, parent)};
  models::AgentsModel* agents = settings.agents();
  if (agents == nullptr) return sections;
  auto* hosts = new RemoteHostsSection(*agents, std::move(clock), parent);
  hosts->set_polling(settings.is_visible());
  QObject::connect(&settings, &models::SettingsModel::is_visible_changed, hosts,
                   [hosts, &settings] { hosts->set_polling(settings.is_visible()); });
  sections.push_back(hosts);
  return sections;
}

}  // namespace kirova::app::hosts
