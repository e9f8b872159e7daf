// The composition root: builds every model once, in a fixed order, over the core adapters, the
// platform's services, the settings store, the clock and the timings the application runs with.
#pragma once

#include <QObject>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "adapters/core_engine.h"
#include "calendars/calendar_folders.h"
#include "core/generated.h"
#include "models/agents/agents_model.h"
#include "models/async.h"
#include "models/cast_controller.h"
#include "models/connections/agent_connections.h"
#include "models/homedata/calendar_feed.h"
#include "models/locale/desktop.h"
#include "models/locale/follower.h"
#include "models/onboarding/onboarding_model.h"
#include "models/settings/care.h"
#include "models/settings_model/settings_model.h"
#include "models/store.h"
#include "models/weather/weather_feed.h"
#include "shell/face_tools.h"
#include "updates/updates.h"

namespace kirova::app::shell {

// Where the application's files are: found from the program's place and the XDG variables by `find`.
struct ShellPlaces {
  std::string faces_dir;                // the faces that come with the application
  std::string data_dir;                 // $XDG_DATA_HOME/lumetra
  std::string user_faces_dir;           // <data>/Faces
  std::string socket_path;              // <data>/mcp.sock
  std::filesystem::path settings_file;  // $XDG_CONFIG_HOME/lumetra/settings.json
  std::filesystem::path token_file;     // <data>/mcp-token, where no Secret Service runs

  static ShellPlaces find();
};

// `<bin>/../share/lumetra/faces` when it exists, else the source tree's faces folder.
std::string app_faces_folder(const std::filesystem::path& program);

// The modification time of the user's faces folder; absent when it cannot be read.
std::optional<std::filesystem::file_time_type> user_faces_stamp(const std::string& user_faces_dir);

// The timings the application runs with.
models::Timing cast_timing();
models::FeedTiming feed_timing();

class AppModel final : public QObject {
 public:
  explicit AppModel(ShellPlaces places);
  ~AppModel() override;

  // The one model of the process, built on first use on the main thread.
  static AppModel& shared();

  models::CastController& cast() { return *cast_; }
  models::CalendarFeed& calendar() { return *calendar_; }
  calendars::CalendarFolders& calendar_folders() { return *calendar_folders_; }
  models::LocaleFollower& locale() { return *locale_; }
  Updates& updates() { return *updates_; }
  models::connections::AgentConnections& connections() { return *connections_; }
  models::AgentsModel& agents() { return *agents_; }
  models::WeatherFeed& weather() { return *weather_; }
  models::SettingsModel& settings() { return *settings_; }
  models::FacesModel& faces() { return settings_->faces(); }
  models::CareModel& care() { return settings_->care(); }
  models::OnboardingModel& onboarding() { return *onboarding_; }
  // The running face tools server; null when it did not start.
  core::McpServerProtocol* face_server() { return face_tools_->server().get(); }
  const models::connections::FaceServerStatus& face_server_status() const { return *face_status_; }
  const ShellPlaces& places() const { return places_; }
  const std::shared_ptr<models::Clock>& clock() const { return clock_; }
  const std::shared_ptr<models::Store>& store() const { return store_; }

  // Whether onboarding is due: never finished, and no television kept from a cast.
  bool onboarding_due() const;

  // The time and date format to the core; a refusal is logged and changes nothing.
  static void apply_locale(const models::LocaleFormat& format);

 private:
  static QCoro::Task<> relabel(QPointer<AppModel> self);
  static QCoro::Task<> serve_face_tools(QPointer<AppModel> self);
  static QCoro::Task<> push(QPointer<AppModel> self, std::string key, std::optional<std::string> json);

  ShellPlaces places_;
  std::shared_ptr<models::Clock> clock_;
  std::shared_ptr<models::BlockingPool> pool_;
  std::unique_ptr<Updates> updates_;
  std::shared_ptr<adapters::CoreEngine> engine_;
  std::shared_ptr<models::SettingsFile> settings_file_;
  std::shared_ptr<models::SystemTokenVault> vault_;
  std::shared_ptr<models::Store> store_;
  // The token's reads and writes alone: a keyring prompt nobody answers holds its one thread.
  std::shared_ptr<models::BlockingPool> token_pool_ = std::make_shared<models::BlockingPool>(1);
  std::unique_ptr<FaceTools> face_tools_;
  std::optional<models::connections::FaceServerStatus> face_status_;
  std::unique_ptr<models::connections::AgentConnections> connections_;
  std::unique_ptr<models::CastController> cast_;
  std::unique_ptr<calendars::CalendarFolders> calendar_folders_;
  std::unique_ptr<models::CalendarFeed> calendar_;
  std::unique_ptr<models::WeatherFeed> weather_;
  std::unique_ptr<models::AgentsModel> agents_;
  std::unique_ptr<models::SettingsModel> settings_;
  models::DesktopClockSetting clock_setting_;
  models::LocaleNotices locale_notices_;
  std::unique_ptr<models::LocaleFollower> locale_;
  std::unique_ptr<models::OnboardingModel> onboarding_;
};

}  // namespace kirova::app::shell
