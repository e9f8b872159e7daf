// The city field's commit rule and the two views around it.
#include "app/settings/weather_settings.h"

#include <QHBoxLayout>

#include "app/settings/wording.h"
#include "app/ui/rows.h"
#include "models/async.h"

namespace kirova::app::settings {

namespace {

// Lets the user name the weather feed's place in a text field and reports how the lookup went.
// CityField starts lookups through look_up and otherwise mirrors the feed; both views put one in a
// city_row, so a place set in one reaches the other through place_changed. Their status lines
// follow status_changed, and each constructor calls refresh once for the state that is already
// there.
QCoro::Task<> look_up(QPointer<models::WeatherFeed> feed, std::string city) {
  if (feed) co_await feed->set_city(std::move(city));
}

// The field with its "City" label in front.
QWidget* city_row(CityField* field, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName("cityRow");
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(text_label("City", row, "label"));
  // Reparenting hands the field over to the row, which then deletes it; the views create it with
  // themselves as parent first.
  field->setParent(row);
  layout->addWidget(field, 1);
  return row;
}

}  // namespace

CityField::CityField(models::WeatherFeed& feed, QWidget* parent) : QLineEdit(parent), feed_(&feed) {
  setObjectName("cityField");
  setPlaceholderText("Amsterdam");
  setAccessibleName("City");
  setText(place_name());
  connect(this, &QLineEdit::returnPressed, this, &CityField::commit);
  connect(&feed, &models::WeatherFeed::place_changed, this, [this] {
    if (!hasFocus()) setText(place_name());
  });
}

QString CityField::place_name() const {
  if (!feed_) return {};
  // A name still being looked up is what the user wrote, so it stays in the field.
  if (feed_->pending_city()) return QString::fromStdString(*feed_->pending_city());
  if (!feed_->place()) return {};
  return QString::fromStdString(feed_->place()->name);
}

void CityField::commit() {
  // place_name includes a pending name, so while "Utrecht" is pending, losing the focus after
  // Return starts no second lookup. An emptied field differs from a set place and is sent as an
  // empty name.
  if (!feed_ || text() == place_name()) return;
  // The lambda is no coroutine itself: look_up takes both arguments by value, so they live in its
  // own frame, and the QPointer reads null if the feed is gone.
  models::spawn([feed = feed_, city = text().toStdString()] { return look_up(feed, city); });
}

void CityField::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  commit();
}

void CityField::showEvent(QShowEvent* event) {
  QLineEdit::showEvent(event);
  if (!hasFocus()) setText(place_name());
}

void CityField::hideEvent(QHideEvent* event) {
  QLineEdit::hideEvent(event);
  commit();
}

WeatherSettings::WeatherSettings(models::WeatherFeed& feed, QWidget* parent)
    : Section("weatherSettings", parent), feed_(feed) {
  set_header("Weather");
  field_ = new CityField(feed, this);
  rows()->addWidget(city_row(field_, card()));
  status_ = caption_line(card(), "weatherStatus");
  rows()->addWidget(status_);
  connect(&feed, &models::WeatherFeed::status_changed, this, &WeatherSettings::refresh);
  refresh();
}

void WeatherSettings::refresh() {
  const auto text = weather_status_text(feed_.status(), feed_.pending_city());
  ui::set_text(status_, text.value_or(QString()));
  show_if(status_, text.has_value());
}

SunCity::SunCity(models::WeatherFeed& feed, QWidget* parent) : QWidget(parent), feed_(feed) {
  setObjectName("sunCity");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  field_ = new CityField(feed, this);
  layout->addWidget(city_row(field_, this));
  auto* notes = new QVBoxLayout;
  notes->setSpacing(4);
  status_ = caption_line(this, "sunStatus");
  notes->addWidget(status_);
  auto* note = caption_line(this, "sunNote");
  note->setText("Auto follows sunrise and sunset there.");
  notes->addWidget(note);
  layout->addLayout(notes);
  connect(&feed, &models::WeatherFeed::status_changed, this, &SunCity::refresh);
  refresh();
}

void SunCity::refresh() {
  using Kind = models::WeatherFeed::Status::Kind;
  const auto& status = feed_.status();
  // Only these two kinds give a line here. A failed lookup with a pending name gets the "Trying
  // again…" text from weather_status_text.
  const bool shown = status.kind == Kind::not_found || status.kind == Kind::failed;
  ui::set_text(status_,
               shown ? weather_status_text(status, feed_.pending_city()).value_or(QString()) : QString());
  show_if(status_, shown);
}

}  // namespace kirova::app::settings
