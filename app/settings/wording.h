// The settings window's texts that depend on a value: the delete confirmation, the calendar and
// reminders access texts by kind, and the weather place's status. Written for Linux where the
// platform's own words would name another system.
#pragma once

#include <QString>
#include <optional>

#include "models/homedata/calendar_feed.h"
#include "models/weather/weather_feed.h"

namespace kirova::app::settings {

// The application's name as people see it.
QString app_name();

// "It's deleted from this computer. You can't undo this.", and with a replacement " <name> is shown
// instead." after it.
QString delete_face_message(const std::optional<QString>& replacement);
QString delete_face_title(const QString& name);
QString delete_failure_text(const QString& name);

QString access_header(models::EventKind kind);
QString access_explanation(models::EventKind kind);
QString access_denied_text(models::EventKind kind);
QString access_restricted_text(models::EventKind kind);
// `chosen`: the folder the user chose, named in the text; empty while the default folder is read.
QString no_lists_text(models::EventKind kind, const QString& chosen = {});

// None while the feed has no place; the time in the locale's short style, without the date.
// `pending`: the name the user entered that no lookup has found yet.
std::optional<QString> weather_status_text(const models::WeatherFeed::Status& status,
                                           const std::optional<std::string>& pending = std::nullopt);

}  // namespace kirova::app::settings
