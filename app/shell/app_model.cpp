// AppModel's construction, step by step in its fixed order; the models still being written have their
// place marked where they are built.
#include "shell/app_model.h"

#include <QPointer>
#include <cstdlib>

#include "adapters/agent_sources.h"
#include "adapters/bridge.h"
#include "adapters/paths.h"
#include "base/log.h"
#include "calendars/vdir_store.h"
#include "claude/claude_app.h"
#include "login/xdg_login_item.h"
#include "models/connections/shell_tools.h"
#include "models/homedata/calendar.h"
#include "updates/installation.h"
#include "updates/signed_updater.h"
#include "weather/open_meteo.h"
#include "weather/temperature_scale.h"

// The faces folder of the tree this program was built from (source_faces.cpp, written by the build).
extern const char kirova_source_faces[];

namespace kirova::app::shell {
namespace fs = std::filesystem;
using models::connections::AppIdentity::name;
using models::connections::AppIdentity::slug;

namespace {

// What the Make Faces sheet says until the token is read (a keyring prompt may be waiting for an answer).
constexpr const char* kWaitingForToken = "it waits for the keyring, which may be asking for your password";

fs::path config_home() {
  const char* own = std::getenv("XDG_CONFIG_HOME");
  if (own && fs::path(own).is_absolute()) return own;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/") / ".config";
}

fs::path home_folder() {
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/");
}

// The updater writes its setting through the same file object as every model: a second copy of
// settings.json would put back its own stale values of the other keys when it saves.
MakeUpdater updater_maker(std::shared_ptr<models::Clock> clock, const ShellPlaces& places,
                          std::shared_ptr<models::SettingsFile> settings) {
  return [clock, places, settings](const BuildInfo& build) -> std::unique_ptr<UpdaterFramework> {
    SignedUpdaterConfig config;
    config.name = build.name;
    config.feed = QUrl(QString::fromStdString(build.feed_url));
    config.public_key = build.public_key;
    config.running_version = build.version;
    // Updates are installed only beside the version that runs from an installation's version folder.
    if (auto program = running_program()) config.install_root = Installation::root_of(program->parent_path());
    config.downloads = fs::path(places.data_dir) / "Updates";
    config.settings = settings;
    config.clock = clock;
    return std::make_unique<SignedUpdater>(std::move(config));
  };
}

}  // namespace

std::string app_faces_folder(const fs::path& program) {
  std::error_code error;
  const auto installed = program.parent_path().parent_path() / "share" / "lumetra" / "faces";
  if (fs::is_directory(installed, error)) return installed.string();
  return kirova_source_faces;
}

ShellPlaces ShellPlaces::find() {
  ShellPlaces places;
  std::error_code error;
  places.faces_dir = app_faces_folder(fs::read_symlink("/proc/self/exe", error));
  places.data_dir = adapters::app_data_folder_path();
  places.user_faces_dir = adapters::user_faces_folder_path();
  places.socket_path = adapters::mcp_socket_path();
  places.settings_file = config_home() / slug(name()) / "settings.json";
  places.token_file = fs::path(places.data_dir) / "mcp-token";
  return places;
}

std::optional<fs::file_time_type> user_faces_stamp(const std::string& user_faces_dir) {
  std::error_code error;
  const auto stamp = fs::last_write_time(user_faces_dir, error);
  if (error) return std::nullopt;
  return stamp;
}

models::Timing cast_timing() {
  using namespace std::chrono_literals;
  // Named, so a member added to the record can't shift the others.
  return models::Timing{.discovery_timeout = 2s,
                        .refresh_while_open = 3s,
                        .refresh_in_background = 60s,
                        .forget_after = 300s,
                        .status_every = 1s,
                        .connect_timeout = 60s};
}

models::FeedTiming feed_timing() {
  using namespace std::chrono_literals;
  return models::FeedTiming{.settle = 300ms, .backstop = 900s};
}

AppModel::AppModel(ShellPlaces places)
    : places_(std::move(places)),
      clock_(std::make_shared<models::SystemClock>()),
      pool_(std::make_shared<models::BlockingPool>()) {
  std::error_code ignored;
  fs::create_directories(places_.data_dir, ignored);
  fs::permissions(places_.data_dir, fs::perms::owner_all, fs::perm_options::replace, ignored);

  // The one settings file every model below, and the updater, is given.
  settings_file_ = std::make_shared<models::SettingsFile>(places_.settings_file);
  // 1. The update host; it starts nothing yet.
  updates_ = std::make_unique<Updates>(this_build(), updater_maker(clock_, places_, settings_file_), clock_);
  // 2 and 3. The faces folders and the engine adapter over the core.
  engine_ = std::make_shared<adapters::CoreEngine>(places_.faces_dir, places_.user_faces_dir, pool_);
  // 4. The one settings store every model below is given.
  vault_ = std::make_shared<models::SystemTokenVault>(this_build().id, places_.token_file, settings_file_,
                                                      name() + " face tools token");
  store_ = std::make_shared<models::DefaultsStore>(settings_file_, vault_);
  // 5. The face tools server, once its token is known (see `serve_face_tools`).
  face_tools_ = std::make_unique<FaceTools>(
      FaceToolsFolders{places_.faces_dir, places_.user_faces_dir, places_.socket_path});
  face_status_ = models::connections::FaceServerStatus::failed(kWaitingForToken);
  // 6. The shell tools, the Claude app and the connections of the AI apps.
  const char* shell = std::getenv("SHELL");
  const auto environment = models::connections::own_environment();
  auto tools =
      std::make_shared<models::connections::ShellTools>(shell ? shell : "/bin/sh", home_folder(), clock_);
  auto paths = models::connections::AgentPaths::for_home(home_folder(), environment);
  auto claude = std::make_shared<claude::LinuxClaudeApp>(environment, paths.claude_folder, clock_);
  connections_ = std::make_unique<models::connections::AgentConnections>(*face_status_, slug(name()), paths,
                                                                         tools, claude, pool_);
  // 7. The cast controller.
  cast_ = std::make_unique<models::CastController>(engine_, store_, cast_timing(), clock_);
  // 8. Calendars and reminders from the vdir folders, and their feed.
  QPointer<AppModel> self(this);
  auto pusher = [self](std::string key, std::optional<std::string> json) { return push(self, key, json); };
  auto now = [] {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  };
  // The folder the settings window's "Choose Folder…" chose, else the default one.
  calendar_folders_ = std::make_unique<calendars::CalendarFolders>(settings_file_);
  // Every time and date a face shows is written in the locale and hour cycle the clock follows.
  auto calendar_now = [this] { return models::Calendar::current_in(models::current_locale(clock_setting_)); };
  auto events = std::make_shared<calendars::VdirStore>(
      [folders = calendar_folders_.get()] { return folders->folders(); }, calendar_now, now, clock_);
  calendar_ = std::make_unique<models::CalendarFeed>(events, store_, models::DayWords{}, feed_timing(), now,
                                                     calendar_now, clock_, pusher);
  // 9. The weather service and its feed.
  weather_ = std::make_unique<models::WeatherFeed>(
      std::make_shared<app::OpenMeteo>(), store_, models::DayWords{}, [] { return app::temperature_scale(); },
      models::WeatherTiming{}, now, calendar_now, clock_, pusher);
  // 10. The agent sources adapter and the agents model.
  agents_ =
      std::make_unique<models::AgentsModel>(std::make_shared<adapters::EngineAgentSources>(pool_), store_);
  // 11. The settings model, which builds the faces model and TV care's model and installs their hooks.
  // The autostart entry names the program through the installation's `current` link, which an update
  // moves on, rather than this version's folder, which the next version removes.
  std::shared_ptr<models::LoginItem> login_item;
  if (auto program = app::running_program()) {
    login_item = std::make_shared<app::XdgLoginItem>(
        app::autostart_entry_path(), Installation::through_current(*program).value_or(*program));
  } else {
    login_item = std::make_shared<models::UnavailableLoginItem>(program.error());
  }
  settings_ = std::make_unique<models::SettingsModel>(engine_, store_, *cast_, nullptr, calendar_.get(),
                                                      weather_.get(), agents_.get(), nullptr, login_item,
                                                      models::PreviewTiming{}, clock_);
  settings_->set_user_faces_stamp([dir = places_.user_faces_dir] { return user_faces_stamp(dir); });
  // 12. The locale follower, handing the desktop's format to the core.
  clock_setting_.post_changes_to(locale_notices_);
  locale_ = std::make_unique<models::LocaleFollower>(
      [this] { return models::current_locale(clock_setting_); }, locale_notices_, apply_locale,
      [self] { return relabel(self); });
  // 13. The first-run model.
  onboarding_ = std::make_unique<models::OnboardingModel>(*cast_, *settings_, store_,
                                                          models::OnboardingTiming{}, clock_);
  settings_->set_token_file([vault = vault_] { return vault->kept_in_file(); });
  models::spawn([self] { return serve_face_tools(self); });
}

QCoro::Task<> AppModel::serve_face_tools(QPointer<AppModel> self) {
  // A keyring prompt holds the read until someone answers it, so it has a thread of its own and the tray,
  // the windows and the cast don't wait for it.
  auto store = self->store_;
  auto reading = self->token_pool_->run([store] { return models::connections::FaceServer::token(*store); });
  const std::string token = co_await reading;
  if (!self) co_return;
  self->face_status_ = models::connections::FaceServer::serve(
      *self->store_, slug(name()), self->places_.socket_path, token, self->face_tools_->starter(),
      [](const models::EngineError& error) { return models::error_text(error); });
  if (const auto* endpoint = self->face_status_->endpoint()) {
    base::log("mcp", "Face tools: " + endpoint->url());
  } else {
    base::log("mcp", "Not serving AI apps: " + self->face_status_->failure());
  }
  self->connections_->set_status(*self->face_status_);
}

AppModel::~AppModel() = default;

AppModel& AppModel::shared() {
  // Never released: the models' loops run until the process ends.
  static AppModel* model = new AppModel(ShellPlaces::find());
  return *model;
}

bool AppModel::onboarding_due() const { return !store_->onboarded() && !store_->last_tv(); }

void AppModel::apply_locale(const models::LocaleFormat& format) {
  auto applied = adapters::CoreEngine::set_date_time_format(format);
  if (applied) return;
  base::log("locale", "setDateTimeFormat refused " + format.date_pattern + " / " + format.time_pattern +
                          ": " + adapters::engine_error(applied.error()).message);
}

QCoro::Task<> AppModel::relabel(QPointer<AppModel> self) {
  if (!self) co_return;
  co_await self->calendar_->refresh();
  if (!self) co_return;
  co_await self->weather_->repush();
  if (!self) co_return;
  co_await self->settings_->care().load();
}

QCoro::Task<> AppModel::push(QPointer<AppModel> self, std::string key, std::optional<std::string> json) {
  if (!self) co_return;
  co_await self->cast_->set_data(std::move(key), std::move(json));
}

}  // namespace kirova::app::shell
