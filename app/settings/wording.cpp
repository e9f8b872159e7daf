// The texts by kind and by status, in one place so the window and its tests read the same words.
#include "app/settings/wording.h"

#include <QDateTime>
#include <QLocale>

#include "models/connections/face_server.h"

namespace kirova::app::settings {

using models::EventKind;

// Turns values from the models into the sentences the settings window shows. The functions keep no
// state; beyond their arguments they read only the application's name and the system's locale and
// time zone. Those that take a kind test for events alone, so a further EventKind would get the
// reminders wording. weather_status_text returns none when there is nothing to say, and the views
// hide their line on that.
QString app_name() { return QString::fromStdString(models::connections::AppIdentity::name()); }

QString delete_face_message(const std::optional<QString>& replacement) {
  QString message = "It's deleted from this computer. You can't undo this.";
  if (replacement) message += " " + *replacement + " is shown instead.";
  return message;
}

QString delete_face_title(const QString& name) { return "Delete “" + name + "”?"; }

QString delete_failure_text(const QString& name) { return "Couldn't delete “" + name + "”."; }

QString access_header(EventKind kind) { return kind == EventKind::events ? "Calendars" : "Reminders"; }

QString access_explanation(EventKind kind) {
  return kind == EventKind::events ? "Show today's events and the week ahead from the calendars you choose."
                                   : "Show to-dos from the lists you choose.";
}

QString access_denied_text(EventKind kind) {
  return app_name() + (kind == EventKind::events
                           ? " can't see your calendars. Make their folder readable, or choose another one."
                           : " can't see your reminders. Make their folder readable, or choose another one.");
}

QString access_restricted_text(EventKind kind) {
  return kind == EventKind::events ? "Calendar access is restricted on this computer."
                                   : "Reminders access is restricted on this computer.";
}

QString no_lists_text(EventKind kind, const QString& chosen) {
  if (!chosen.isEmpty())
    return (kind == EventKind::events ? "No calendars in " : "No reminders lists in ") + chosen;
  return kind == EventKind::events
             ? "No calendars on this computer. Sync an account into the calendars folder, for example "
               "with vdirsyncer."
             : "No reminders lists on this computer.";
}

std::optional<QString> weather_status_text(const models::WeatherFeed::Status& status,
                                           const std::optional<std::string>& pending) {
  using Kind = models::WeatherFeed::Status::Kind;
  // Comes before the switch because a plain failure reads "Weather unavailable" there. With
  // "Utrecht" pending and the text "timeout", the result is: Couldn't look up “Utrecht” (timeout).
  // Trying again…
  if (pending && status.kind == Kind::failed)
    return "Couldn't look up “" + QString::fromStdString(*pending) + "” (" +
           QString::fromStdString(status.text) + "). Trying again…";
  switch (status.kind) {
    case Kind::not_found:
      // For not_found the status text is the city's name, while for failed it is the reason.
      return "Couldn't find “" + QString::fromStdString(status.text) + "”.";
    case Kind::updated: {
      // The tick count is passed on unconverted, so the status date has to count in milliseconds.
      const auto at = QDateTime::fromMSecsSinceEpoch(status.date.time_since_epoch().count()).toLocalTime();
      return "Updated " + QLocale().toString(at.time(), QLocale::ShortFormat);
    }
    case Kind::failed:
      return status.text.empty() ? QString("Weather unavailable")
                                 : "Weather unavailable (" + QString::fromStdString(status.text) + ")";
    case Kind::off:
      return std::nullopt;
    case Kind::locating:
    case Kind::loading:
      return "Updating…";
  }
  // The switch has no default, which lets a compiler warn about an unhandled kind; this return
  // covers values outside the enum.
  return std::nullopt;
}

}  // namespace kirova::app::settings
