// The weather place: the city field both views use, the settings window's "Weather" section with the
// feed's status, and the place row a face's "Auto" appearance gets when the face shows no weather.
#pragma once

#include <QLineEdit>
#include <QPointer>

#include "app/settings/form.h"
#include "models/weather/weather_feed.h"

namespace kirova::app::settings {

// Commits on Return, on losing the focus and when taken off screen; follows the feed's place while the
// user is not typing in it.
class CityField final : public QLineEdit {
  Q_OBJECT
 public:
  explicit CityField(models::WeatherFeed& feed, QWidget* parent = nullptr);
  // Starts a lookup when the text differs from the place's name (character for character).
  void commit();

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QString place_name() const;

  QPointer<models::WeatherFeed> feed_;
};

class WeatherSettings final : public Section {
  Q_OBJECT
 public:
  explicit WeatherSettings(models::WeatherFeed& feed, QWidget* parent = nullptr);
  void refresh();
  CityField* field() const { return field_; }

 private:
  models::WeatherFeed& feed_;
  CityField* field_;
  QLabel* status_;
};

// Two rows for a face's options: the city field, then the not-found or unavailable line (never the
// updated or updating ones) over the note on sunrise and sunset.
class SunCity final : public QWidget {
  Q_OBJECT
 public:
  explicit SunCity(models::WeatherFeed& feed, QWidget* parent = nullptr);
  void refresh();
  CityField* field() const { return field_; }

 private:
  models::WeatherFeed& feed_;
  CityField* field_;
  QLabel* status_;
};

}  // namespace kirova::app::settings
