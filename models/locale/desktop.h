// Where the user's locale comes from on the Linux desktop: the locale variables of the environment, KDE
// Plasma's formats and GNOME's region and 12/24-hour clock settings, whose changes are posted as locale
// notices.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "models/locale/follower.h"
#include "models/locale/locale_format.h"

typedef struct _GSettings GSettings;
typedef struct _GFile GFile;
typedef struct _GFileMonitor GFileMonitor;

namespace kirova::models {

// The ICU locale id of the first set one of LC_ALL, LC_TIME and LANG, without its codeset and
// modifier ("de_DE.UTF-8@euro" gives "de_DE"); "C" and "POSIX", or none set, give "en_US_POSIX".
std::string locale_id_from_environment(const std::function<std::optional<std::string>(const char*)>& env);
std::string locale_id_from_environment();
// The same for another locale category ("LC_MEASUREMENT"): LC_ALL, that category, then LANG.
std::string locale_id_from_environment(const char* category,
                                       const std::function<std::optional<std::string>(const char*)>& env);

// The user's 12/24-hour choice as the desktop keeps it. On Plasma (XDG_CURRENT_DESKTOP), the hour cycle
// of the time format that plasma-localerc's [Formats] names, when it differs from the environment's.
// Else GNOME's "clock-format" ("12h" or "24h") read through GSettings, only when the user set it or the
// session is GNOME's: the schema's default is no one's choice elsewhere. Otherwise no choice, and the
// locale's own hour cycle holds. The session is read once, when this is made; Plasma's file again at each
// change of it once changes are posted.
//
// The desktop's formats locale as well, for a process whose environment names none (LANG=C.UTF-8, as a
// program started by the session manager may have): Plasma's [Formats] LC_TIME or LANG, else GNOME's
// "region" (org.gnome.system.locale).
class DesktopClockSetting {
 public:
  DesktopClockSetting();
  ~DesktopClockSetting();
  DesktopClockSetting(const DesktopClockSetting&) = delete;
  DesktopClockSetting& operator=(const DesktopClockSetting&) = delete;

  bool available() const { return settings_ != nullptr; }
  std::optional<HourCycle> hour_cycle() const;
  // The ICU locale id of the desktop's formats, none when it sets none.
  std::optional<std::string> locale_id() const;
  // Posts a notice on `notices` (which must outlive this) each time the setting changes. GSettings
  // announces changes from the GLib main context, which Qt's event loop runs on Linux.
  void post_changes_to(LocaleNotices& notices);

 private:
  static void changed(GSettings* settings, const char* key, void* self);
  static void plasma_changed(GFileMonitor* monitor, GFile* file, GFile* other, int event, void* self);
  void read_plasma();

  GSettings* settings_ = nullptr;
  GSettings* region_ = nullptr;
  GFileMonitor* plasma_monitor_ = nullptr;
  LocaleNotices* notices_ = nullptr;
  bool gnome_session_ = false;
  bool plasma_session_ = false;
  std::optional<HourCycle> plasma_;
  std::optional<std::string> plasma_locale_;
};

// The desktop's current locale: the environment's locale (else the desktop's formats locale) with the
// desktop's clock setting.
Locale current_locale(const DesktopClockSetting& clock);

}  // namespace kirova::models
