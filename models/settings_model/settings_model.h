// The settings window's model: the live preview (the cast's own frame, else a drawing of the face that
// would be shown), a thumbnail per face, session hours, launch at login, and the work the window starts.
#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "models/agents/agents_model.h"
#include "models/async.h"
#include "models/cast_controller.h"
#include "models/engine.h"
#include "models/facedata/face_data.h"
#include "models/facedata/login.h"
#include "models/faces_model/faces_model.h"
#include "models/homedata/calendar_feed.h"
#include "models/settings/care.h"
#include "models/store.h"
#include "models/values.h"

namespace kirova::models {

class WeatherFeed;

struct PreviewTiming {
  Duration while_casting = std::chrono::seconds(1);  // between refreshes while a cast runs
  Duration otherwise = std::chrono::seconds(5);      // between refreshes without a cast
  Duration redraw =
      std::chrono::milliseconds(150);  // before the second refresh after a change, while casting
  // While a window shows the thumbnails: how often the user's faces folder is looked at (a face an AI app
  // saved appears), and how often every thumbnail is drawn again (a face's clock and data move on).
  Duration folder_check = std::chrono::seconds(5);
  Duration thumbnails = std::chrono::seconds(30);
};

// The modification stamp of the user's faces folder; none when it cannot be read.
using FolderStamp = std::optional<std::filesystem::file_time_type>;

class SettingsModel final : public QObject {
  Q_OBJECT

 public:
  // Builds the faces model and then TV care's model when none is given, and installs the hooks (a
  // changed face redraws while visible, a selection asks for data access, an agents change pushes the
  // session filter). Starts nothing.
  SettingsModel(std::shared_ptr<Engine> engine, std::shared_ptr<Store> store, CastController& cast,
                std::unique_ptr<FacesModel> faces, CalendarFeed* calendar, WeatherFeed* weather,
                AgentsModel* agents, std::unique_ptr<CareModel> care, std::shared_ptr<LoginItem> login_item,
                PreviewTiming timing, std::shared_ptr<Clock> clock, QObject* parent = nullptr);
  ~SettingsModel() override;

  // JPEG bytes; none until the first refresh, and none while a cast gives no frame.
  const std::optional<std::string>& preview() const { return preview_; }
  const std::optional<std::string>& preview_error() const { return preview_error_; }
  const std::map<std::string, std::string>& thumbnails() const { return thumbnails_; }
  FacesModel& faces() const { return *faces_; }
  CareModel& care() const { return *care_; }
  CalendarFeed* calendar() const { return calendar_; }
  const std::shared_ptr<Clock>& clock() const { return clock_; }
  WeatherFeed* weather() const { return weather_; }
  AgentsModel* agents() const { return agents_; }

  double session_hours() const { return session_hours_; }
  // Writes through to the store and pushes the session filter when it changed.
  void set_session_hours(double hours);
  bool is_visible() const { return is_visible_; }
  // Showing lists the faces, draws the thumbnails, applies the hosts, loads TV care and starts the
  // preview loop; hiding ends the loop.
  void set_is_visible(bool visible);
  // Set once by the application, right after construction.
  void set_user_faces_stamp(std::function<FolderStamp()> stamp) { user_faces_stamp_ = std::move(stamp); }
  // The window became (true) or stopped being (false) the key window: coming back lists the faces again
  // when the folder changed since the last listing.
  void active_changed(bool key);
  // A window showing the thumbnails opened (true) or closed (false). While any is open the faces are
  // listed again when the user's faces folder changed, and the thumbnails are drawn again from time to
  // time. The settings window counts while it is visible.
  void set_thumbnails_shown(bool shown);

  // Brings the preview up to date once; a request during a pass becomes one more pass and returns at once.
  QCoro::Task<> refresh_preview();
  QCoro::Task<> load_thumbnails();
  QCoro::Task<> reload_faces();
  QCoro::Task<> delete_face(Face face);

  // The data sections the window shows for a face under its saved settings.
  std::vector<FaceData> data_needed(const Face& face, const FaceSettings& settings) const;
  bool auto_appearance_lacks_weather(const FaceOption& option, const Face& face,
                                     const FaceSettings& settings) const;
  QCoro::Task<> request_data_access(Face face);

  LoginItemStatus login_status() const { return login_.status(); }
  const std::optional<std::string>& login_error() const { return login_.error(); }
  bool launches_at_login() const { return login_.launches_at_login(); }
  void set_launches_at_login(bool enabled) { login_.set_launches_at_login(enabled); }
  void refresh_login_status() { login_.refresh_status(); }
  // The port the last cast's stream listened on, which the next cast asks for again.
  OptionalPort stream_port() const { return store_->stream_port(); }
  // Set once by the application: the file that keeps the face tools token when the keyring refused it.
  void set_token_file(std::function<std::optional<std::filesystem::path>()> file) {
    token_file_ = std::move(file);
  }
  std::optional<std::filesystem::path> token_file() const {
    return token_file_ ? token_file_() : std::nullopt;
  }

 signals:
  void preview_changed();
  void preview_error_changed();
  void thumbnails_changed();
  void session_hours_changed();
  void is_visible_changed();
  void login_status_changed();
  void login_error_changed();

 private:
  static QCoro::Task<> preview_loop(QPointer<SettingsModel> self, CancelToken token,
                                    std::shared_ptr<Clock> clock, PreviewTiming timing);
  static QCoro::Task<> redraw(QPointer<SettingsModel> self);
  static QCoro::Task<> push_sessions(QPointer<SettingsModel> self);
  static QCoro::Task<> reload(QPointer<SettingsModel> self);
  static QCoro::Task<> apply_agents(QPointer<AgentsModel> agents);
  static QCoro::Task<> load_care(QPointer<SettingsModel> self);
  static QCoro::Task<> select_hook(QPointer<SettingsModel> self, Face face);
  static QCoro::Task<> thumbnail_loop(QPointer<SettingsModel> self, CancelToken token,
                                      std::shared_ptr<Clock> clock, PreviewTiming timing);

  QCoro::Task<> refresh_pass();
  void start_preview_loop();
  bool casting() const;
  FolderStamp read_stamp() const;

  void set_preview(std::optional<std::string> value);
  void set_preview_error(std::optional<std::string> value);
  void set_thumbnail(const std::string& face_id, std::string image);

  std::optional<std::string> preview_;
  std::optional<std::string> preview_error_;
  std::map<std::string, std::string> thumbnails_;
  std::unique_ptr<FacesModel> faces_;
  QPointer<CalendarFeed> calendar_;
  WeatherFeed* weather_;
  QPointer<AgentsModel> agents_;
  std::unique_ptr<CareModel> care_;
  double session_hours_;
  LaunchAtLogin login_;
  bool is_visible_ = false;
  std::function<FolderStamp()> user_faces_stamp_;
  bool left_window_ = false;
  FolderStamp loaded_stamp_;
  std::optional<FrameStamp> preview_stamp_;
  bool rendering_ = false;
  bool render_again_ = false;
  std::optional<CancelToken> preview_task_;
  int thumbnail_viewers_ = 0;
  std::optional<CancelToken> thumbnail_task_;
  // Cancelled when the model goes, so that no pause of a task of it outlives it.
  CancelToken lifetime_;
  std::shared_ptr<Engine> engine_;
  std::shared_ptr<Store> store_;
  std::function<std::optional<std::filesystem::path>()> token_file_;
  QPointer<CastController> cast_;
  PreviewTiming timing_;
  std::shared_ptr<Clock> clock_;
};

}  // namespace kirova::models
