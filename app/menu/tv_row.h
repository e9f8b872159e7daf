// One television in the menu window: a painted button with the round state icon, the name, the line
// that says what the cast to it is doing, and the orange ring that turns while it connects.
#pragma once

#include <QString>
#include <QVariantAnimation>
#include <functional>

#include "app/ui/icons.h"
#include "app/ui/rows.h"
#include "models/cast_controller.h"

namespace kirova::app::menu {

using models::CastState;
using models::TV;

// What the menu gives a row; the row keeps only its hover and spin flags of its own.
struct TvRowValue {
  TV tv;
  CastState state;
  bool found = true;
  QString playing;     // the line while casting
  bool spins = false;  // the connecting ring may show (the menu is open)
  QString since;       // while the set is being got back: when that began ("14:02"), else empty
  bool operator==(const TvRowValue&) const = default;
};

// Whether the state is the app getting a lost set back (it says since when).
bool is_getting_back(const CastState& state);
// The line under the name; empty for none.
QString state_line(const CastState& state, bool found, const QString& playing, const QString& since = {});
// The tooltip: the message of a refusal or an engine failure, else empty.
QString detail_text(const CastState& state);
double row_opacity(const CastState& state, bool found);

struct IconLook {
  enum class Fill { quaternary, orange, red };  // red is drawn at 25 % opacity
  Fill fill = Fill::quaternary;
  ui::Icon symbol = ui::Icon::tv;
  bool white_symbol = false;
  bool ring = false;
  bool operator==(const IconLook&) const = default;
};
IconLook icon_look(const CastState& state, bool spins);

class TvRow final : public ui::HoverButton {
  Q_OBJECT
 public:
  explicit TvRow(std::function<void()> action, QWidget* parent = nullptr);

  void set_value(TvRowValue value);
  const TvRowValue& value() const { return value_; }
  QString line() const { return line_; }
  double opacity() const { return row_opacity(value_.state, value_.found); }
  IconLook look() const { return icon_look(value_.state, value_.spins); }
  bool ring_turning() const { return spin_.state() == QAbstractAnimation::Running; }

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Starts the turn from 0° when the ring comes into view, stops and resets it when it leaves.
  void follow_ring();
  int line_height(int width) const;

  TvRowValue value_;
  QString line_;
  QVariantAnimation spin_;
};

}  // namespace kirova::app::menu
