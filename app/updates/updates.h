// The update host: starts the updater only in a build that carries an update feed and signing key, mirrors
// its automatic-installs setting for the settings window, and hands ready updates to the quiet install.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "models/async.h"
#include "models/updates/quiet_updates.h"
#include "updates/build_info.h"
#include "updates/framework.h"

namespace kirova::app {

// Makes the updater controller for a configured build (the composition root gives the real one).
using MakeUpdater = std::function<std::unique_ptr<UpdaterFramework>(const BuildInfo&)>;

// Whether `build` carries both an update feed and the key that signs its updates (blanks don't count).
bool carries_update_feed(const BuildInfo& build);

class Updates final : public QObject, public UpdaterDelegate {
  Q_OBJECT

 public:
  // Starts nothing; `clock` is the one the quiet install sleeps on.
  Updates(BuildInfo bundle, MakeUpdater make_updater, std::shared_ptr<models::Clock> clock,
          QObject* parent = nullptr);
  ~Updates() override;

  // Starts the updater once, when the build information has a feed URL and a public key.
  void start(std::function<bool()> is_idle);

  // Absent until started; the settings window's "Check for Updates…" asks it.
  UpdaterFramework* controller() const { return controller_.get(); }
  models::QuietUpdates* quiet() const { return quiet_.get(); }
  const BuildInfo& bundle() const { return bundle_; }
  bool is_available() const { return is_available_; }
  bool installs_automatically() const { return installs_automatically_; }
  void set_installs_automatically(bool value);
  // Reads the updater's setting again (each time the settings window shows).
  void refresh_installs_automatically();

  bool install_instead_of_at_quit(const UpdateItem& item, std::function<void()> install_now) override;
  bool supports_gentle_reminders() const override { return true; }
  bool shows_scheduled_update(const UpdateItem&, bool) const override { return true; }

 signals:
  void is_available_changed();
  void installs_automatically_changed();

 private:
  std::unique_ptr<UpdaterFramework> controller_;
  std::unique_ptr<models::QuietUpdates> quiet_;  // after the controller: it goes first
  BuildInfo bundle_;
  bool is_available_ = false;
  bool installs_automatically_ = true;
  MakeUpdater make_updater_;
  std::shared_ptr<models::Clock> clock_;
};

}  // namespace kirova::app
