// What the update host needs of an updater: a controller that starts on demand and checks when asked, its
// setting for automatic downloads and installs, and the questions it puts to the host before installing.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <string>

namespace kirova::app {

// One update offered by the feed.
struct UpdateItem {
  std::string version;      // dotted numbers, "1.4.2"
  QUrl url;                 // the archive
  std::int64_t length = 0;  // the archive's size in bytes, as the feed gives it
  std::string signature;    // base64 Ed25519 signature over the archive's bytes
  bool critical = false;
  bool operator==(const UpdateItem&) const = default;
};

// The host's answers; the updater asks them on the main thread.
class UpdaterDelegate {
 public:
  virtual ~UpdaterDelegate() = default;
  // A downloaded, verified update is about to be left for installation at quit. True takes it over: the
  // host runs `install_now` itself when it sees fit; false leaves it to the updater's install at quit.
  virtual bool install_instead_of_at_quit(const UpdateItem& item, std::function<void()> install_now) = 0;
  // Scheduled checks may report quietly instead of raising a window.
  virtual bool supports_gentle_reminders() const = 0;
  // The updater's own interface shows an update that a scheduled check found.
  virtual bool shows_scheduled_update(const UpdateItem& item, bool in_focus) const = 0;
};

// The standard updater controller.
class UpdaterFramework : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Starts the updater with its scheduled checks; the delegate outlives it.
  virtual void start(UpdaterDelegate* delegate) = 0;
  // False for a copy that couldn't install what it finds: it doesn't check at all.
  virtual bool installs_here() const { return true; }
  virtual bool automatically_installs() const = 0;
  virtual void set_automatically_installs(bool value) = 0;
  // A check the user asked for; its result goes to `status`.
  virtual void check_for_updates() = 0;
  // The last check's result in words, for the settings window's updates row; empty before any.
  virtual QString status() const = 0;

 signals:
  void status_changed();
};

}  // namespace kirova::app
