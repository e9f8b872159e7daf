// The dot's colour from the palette's look and its drawing.
#include "app/hosts/status_dot.h"

#include <QPainter>

#include "app/ui/theme.h"

namespace kirova::app::hosts {

// Maps a connection state to a palette colour and paints it as a filled circle. set_state() stores
// the state and schedules the repaint that reads it back.
QColor dot_colour(const std::optional<models::HostStatus::State>& state, const QPalette& palette) {
  using State = models::HostStatus::State;
  const ui::Colours colours = ui::colours(palette);
  if (!state) {
    QColor idle = colours.secondary;
    // Scales the alpha the palette already gives instead of replacing it: a secondary colour at
    // 0.5 ends at 0.2.
    idle.setAlphaF(idle.alphaF() * 0.4);
    return idle;
  }
  switch (*state) {
    case State::connecting:
      return colours.yellow;
    case State::connected:
      return colours.green;
    case State::unreachable:
    case State::auth_failed:
      break;
  }
  return colours.red;
}

StatusDot::StatusDot(QWidget* parent) : QWidget(parent) {
  setObjectName("statusDot");
  setFixedSize(8, 8);
}

void StatusDot::set_state(std::optional<models::HostStatus::State> state) {
  // Without this check an unchanged state would still schedule a repaint.
  if (state == state_) return;
  state_ = state;
  update();
}

void StatusDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(dot_colour(state_, palette()));
  painter.drawEllipse(QRectF(rect()));
}

}  // namespace kirova::app::hosts
