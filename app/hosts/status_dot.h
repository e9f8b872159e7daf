// The 8 px dot of a remote host's connection state: grey without a status, yellow while connecting, green
// when connected, red when it could not reach or log in to the host.
#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>
#include <optional>

#include "models/agents/agents.h"

namespace kirova::app::hosts {

// None: the host is switched off or nothing has been heard of it yet.
QColor dot_colour(const std::optional<models::HostStatus::State>& state, const QPalette& palette);

class StatusDot final : public QWidget {
  Q_OBJECT
 public:
  explicit StatusDot(QWidget* parent = nullptr);
  void set_state(std::optional<models::HostStatus::State> state);
  const std::optional<models::HostStatus::State>& state() const { return state_; }
  QSize sizeHint() const override { return {8, 8}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<models::HostStatus::State> state_;
};

}  // namespace kirova::app::hosts
