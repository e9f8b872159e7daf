// The television row's texts and icon by cast state, and its painting.
#include "app/menu/tv_row.h"

#include <QPainter>
#include <QPainterPath>

#include "app/ui/theme.h"

namespace kirova::app::menu {

namespace {

// Turns a cast state into a line, tooltip, opacity and icon look with free functions that hold no
// state, and lets TvRow store one value and paint from them. set_value is the way in: it caches
// the line, updates the button's text and tooltip, and asks for layout and repaint. Measuring and
// painting share these sizes and line_height, so they must change together. The ring's animation
// is started and stopped in follow_ring, which set_value and the show and hide events call; its
// ticks just request a repaint.
constexpr int icon_size = 26;
constexpr int gap = 10;
constexpr int pad_x = 6;
constexpr int pad_y = 4;

QString recovery_line(const models::Recovery& recovery, const QString& since) {
  using Kind = models::Recovery::Kind;
  // Only the reconnecting and unreachable lines use since; an empty one selects the wording
  // without a time.
  switch (recovery.kind) {
    case Kind::reconnecting:
      return since.isEmpty() ? QString("Reconnecting…")
                             : "Reconnecting since " + since + ", asking the TV to play again…";
    case Kind::stopped_on_tv:
      return "Stopped on TV";
    case Kind::tv_unreachable:
      return since.isEmpty() ? QString("TV not found. Will reconnect when it's back")
                             : "TV not found since " + since + ". Will reconnect when it's back";
    case Kind::tv_refused:
      return "TV couldn't play the dashboard";
  }
  // The switch has no default, so a compiler that warns about enums can point out an unhandled
  // kind. A value matching no case ends here as a null string, which the row treats as no line.
  return {};
}

QString failure_line(const models::CastFailure& failure) {
  using Kind = models::CastFailure::Kind;
  switch (failure.kind) {
    case Kind::did_not_start:
      return "The TV didn't start playing";
    case Kind::tv_stopped:
      return "The TV stopped playing";
    case Kind::engine:
      return "Couldn't connect";
  }
  return {};
}

}  // namespace

bool is_getting_back(const CastState& state) {
  using Kind = models::Recovery::Kind;
  // The recovery kind counts only once the state itself is recovering. These two kinds are the
  // ones whose line can carry the since time, so keep this test and recovery_line in step.
  return state.kind == CastState::Kind::recovering &&
         (state.recovery.kind == Kind::reconnecting || state.recovery.kind == Kind::tv_unreachable);
}

QString state_line(const CastState& state, bool found, const QString& playing, const QString& since) {
  using Kind = CastState::Kind;
  // Each argument matters to one kind of state: found to idle, playing to casting, since to
  // recovering.
  switch (state.kind) {
    case Kind::scheduled_off:
      return "Paused until " + QString::fromStdString(state.resumes_at);
    case Kind::recovering:
      return recovery_line(state.recovery, since);
    case Kind::failed:
      return failure_line(state.failure);
    case Kind::idle:
      // A found idle set has no line, and the row then becomes shorter.
      return found ? QString() : QString("Not found");
    case Kind::connecting:
      return "Connecting…";
    case Kind::casting:
      return playing;
  }
  return {};
}

QString detail_text(const CastState& state) {
  // The kind is checked before the message is read, so a message left in a state of another kind
  // does not reach the tooltip. An empty result means Qt shows no tooltip.
  if (state.kind == CastState::Kind::recovering &&
      state.recovery.kind == models::Recovery::Kind::tv_refused) {
    return QString::fromStdString(state.recovery.message);
  }
  if (state.kind == CastState::Kind::failed && state.failure.kind == models::CastFailure::Kind::engine) {
    return QString::fromStdString(state.failure.message);
  }
  return {};
}

double row_opacity(const CastState& state, bool found) {
  // Not being found dims the row just in the idle state. A set that is unreachable while
  // recovering, or failed, stays at full opacity so its line remains readable.
  return !found && state.kind == CastState::Kind::idle ? 0.5 : 1.0;
}

IconLook icon_look(const CastState& state, bool spins) {
  switch (state.kind) {
    case CastState::Kind::failed:
      return {IconLook::Fill::red, ui::Icon::exclamation_mark, false, false};
    case CastState::Kind::casting:
      return {IconLook::Fill::orange, ui::Icon::tv, true, false};
    case CastState::Kind::connecting:
      // The ring is asked for here alone, and just when the caller passes spins; the other states
      // ignore that argument.
      return {IconLook::Fill::quaternary, ui::Icon::tv, false, spins};
    default:
      return {};
  }
}

TvRow::TvRow(std::function<void()> action, QWidget* parent) : HoverButton(parent) {
  spin_.setStartValue(0.0);
  spin_.setEndValue(360.0);
  // One full turn a second. The loop count of -1 repeats it without end, so it runs until
  // follow_ring stops it.
  spin_.setDuration(1000);
  spin_.setLoopCount(-1);
  spin_.setEasingCurve(QEasingCurve::Linear);
  // The animation does not draw; it schedules a repaint, and paintEvent reads the current angle.
  connect(&spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void TvRow::set_value(TvRowValue value) {
  // The line starts null and is non-null after the first call. Without that second test, a first
  // value equal to the default one would be skipped and the row left unset.
  if (value == value_ && !line_.isNull()) return;
  // Must be worked out before value_ and line_ are overwritten below. The name and the line are
  // the texts the row shows, so other changes need a repaint but no new layout.
  const bool resize = state_line(value.state, value.found, value.playing, value.since) != line_ ||
                      value.tv.name != value_.tv.name;
  value_ = std::move(value);
  line_ = state_line(value_.state, value_.found, value_.playing, value_.since);
  // Replaces null with an empty string to mark that a value has been set. Drawing and measuring
  // use isEmpty, which treats both alike.
  if (line_.isNull()) line_ = "";
  setText(QString::fromStdString(value_.tv.name));
  setToolTip(detail_text(value_.state));
  // Has to follow the assignment of value_, because look() reads it.
  follow_ring();
  if (resize) updateGeometry();
  update();
}

void TvRow::follow_ring() {
  const bool shown = look().ring && isVisible();
  // Acts on a change only, so new values that arrive during one connecting spell do not make the
  // ring jump back.
  if (shown && !ring_turning()) {
    spin_.start();
  } else if (!shown && ring_turning()) {
    spin_.stop();
    // stop() leaves the current time where it was; this returns the angle to 0° as well.
    spin_.setCurrentTime(0);
  }
}

void TvRow::showEvent(QShowEvent* event) {
  HoverButton::showEvent(event);
  // A connecting value may have been set while the row was hidden, when the ring could not start.
  follow_ring();
}

void TvRow::hideEvent(QHideEvent* event) {
  HoverButton::hideEvent(event);
  follow_ring();
}

int TvRow::line_height(int width) const {
  if (line_.isEmpty()) return 0;
  const QFontMetrics metrics(ui::caption_font(font()));
  // Keeps the wrapping width positive in a very narrow row: a width of 40 would give 40 - 12 - 26
  // - 10 = -8, so 1 is used.
  const int text_width = std::max(1, width - 2 * pad_x - icon_size - gap);
  // The tall rectangle leaves the wrapped text room to take its full height, which is then capped.
  const int height = metrics.boundingRect(QRect(0, 0, text_width, 10'000), Qt::TextWordWrap, line_).height();
  // At most two lines. Longer text is cut off when painted, since paintEvent draws into a
  // rectangle of this height.
  return std::min(height, 2 * metrics.lineSpacing());
}

int TvRow::heightForWidth(int width) const {
  // The extra 1 is the pixel between the name and the line; paintEvent adds the same one.
  const int lines = QFontMetrics(font()).height() + (line_.isEmpty() ? 0 : 1 + line_height(width));
  // The taller of icon and texts decides. With a 17 px name and a 14 px line this gives 17 + 1 +
  // 14 + 8 = 40; without the line the icon wins with 26 + 8 = 34.
  return std::max(icon_size, lines) + 2 * pad_y;
}

QSize TvRow::sizeHint() const { return {268, heightForWidth(268)}; }

void TvRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Set ahead of the drawing so that it dims the circle, symbol and texts together.
  painter.setOpacity(opacity());
  paint_hover(painter);

  const ui::Colours colours = ui::colours(palette());
  const IconLook look = this->look();
  const QRectF circle(pad_x, (height() - icon_size) / 2.0, icon_size, icon_size);
  QColor fill = colours.quaternary_fill;
  if (look.fill == IconLook::Fill::orange) fill = colours.orange;
  if (look.fill == IconLook::Fill::red) {
    fill = colours.red;
    fill.setAlphaF(0.25);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawEllipse(circle);
  const QRectF symbol = circle.adjusted(7, 7, -7, -7);
  ui::paint_icon(painter, look.symbol, symbol, look.white_symbol ? QColor(Qt::white) : colours.primary);
  if (look.ring) {
    // The first quarter of the outline, turned clockwise by the animation.
    painter.save();
    // Moves the origin to the circle's centre so that the rotation turns about it. The restore
    // below undoes both, or the texts would be drawn turned.
    painter.translate(circle.center());
    painter.rotate(spin_.currentValue().toDouble());
    QPen pen(colours.orange, 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Inset by 1 px, half the pen's width, so the stroke's outer edge meets the circle's edge.
    const QRectF ring(-icon_size / 2.0 + 1, -icon_size / 2.0 + 1, icon_size - 2, icon_size - 2);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. Starting
    // at 90 * 16 is the top, and the negative span runs clockwise to the right.
    painter.drawArc(ring, 90 * 16, -90 * 16);
    painter.restore();
  }

  const int text_x = pad_x + icon_size + gap;
  // Equals the width line_height wraps to: for a row of 268, 268 - 42 - 6 = 220. If the two
  // differ, the text wraps differently from how it was measured.
  const int text_width = width() - text_x - pad_x;
  const QFontMetrics name_metrics(font());
  const int name_height = name_metrics.height();
  const int lines_height = line_.isEmpty() ? 0 : 1 + line_height(width());
  // Centres name and line as one block; with no line the name alone is centred.
  int y = (height() - name_height - lines_height) / 2;
  painter.setPen(colours.primary);
  painter.setFont(font());
  painter.drawText(QRect(text_x, y, text_width, name_height), Qt::AlignLeft | Qt::AlignVCenter,
                   name_metrics.elidedText(text(), Qt::ElideRight, text_width));
  if (!line_.isEmpty()) {
    y += name_height + 1;
    painter.setPen(colours.secondary);
    painter.setFont(ui::caption_font(font()));
    // lines_height includes the gap pixel already added to y, so it is taken off again here.
    painter.drawText(QRect(text_x, y, text_width, lines_height - 1), Qt::TextWordWrap | Qt::AlignLeft, line_);
  }
}

}  // namespace kirova::app::menu
