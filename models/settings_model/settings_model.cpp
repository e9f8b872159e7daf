// The settings model's preview, thumbnails, visibility work and hooks. Every task holds the model weakly
// and checks it after each wait; state that may change across a wait is read again after it.
#include "models/settings_model/settings_model.h"

#include <algorithm>

#include "models/observed.h"

namespace kirova::models {

SettingsModel::SettingsModel(std::shared_ptr<Engine> engine, std::shared_ptr<Store> store,
                             CastController& cast, std::unique_ptr<FacesModel> faces, CalendarFeed* calendar,
                             WeatherFeed* weather, AgentsModel* agents, std::unique_ptr<CareModel> care,
                             std::shared_ptr<LoginItem> login_item, PreviewTiming timing,
                             std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent),
      faces_(faces ? std::move(faces) : std::make_unique<FacesModel>(engine, store, cast)),
      calendar_(calendar),
      weather_(weather),
      agents_(agents),
      // After the faces model, so that a cast's start lists the faces before it loads TV care.
      care_(care ? std::move(care) : std::make_unique<CareModel>(engine, store, cast)),
      session_hours_(store->session_hours()),
      login_(std::move(login_item)),
      engine_(std::move(engine)),
      store_(std::move(store)),
      cast_(&cast),
      timing_(timing),
      clock_(std::move(clock)) {
  connect(&login_, &LaunchAtLogin::status_changed, this, &SettingsModel::login_status_changed);
  connect(&login_, &LaunchAtLogin::error_changed, this, &SettingsModel::login_error_changed);
  QPointer<SettingsModel> self(this);
  faces_->set_did_change([self] {
    if (self && self->is_visible_) spawn([self] { return redraw(self); });
  });
  faces_->set_did_select([self](Face face) { return select_hook(self, std::move(face)); });
  care_->set_did_change([self] {
    if (self && self->is_visible_) spawn([self] { return redraw(self); });
  });
  if (agents_) {
    agents_->set_did_change([self] {
      if (self) spawn([self] { return push_sessions(self); });
    });
  }
}

SettingsModel::~SettingsModel() {
  if (preview_task_) preview_task_->cancel();
  if (thumbnail_task_) thumbnail_task_->cancel();
  lifetime_.cancel();
}

bool SettingsModel::casting() const { return cast_ && cast_->session(); }

FolderStamp SettingsModel::read_stamp() const {
  return user_faces_stamp_ ? user_faces_stamp_() : std::nullopt;
}

QCoro::Task<> SettingsModel::refresh_preview() {
  if (rendering_) {
    render_again_ = true;
    co_return;
  }
  QPointer<SettingsModel> self(this);
  rendering_ = true;
  do {
    render_again_ = false;
    co_await refresh_pass();
    if (!self) co_return;
  } while (render_again_);
  rendering_ = false;
}

QCoro::Task<> SettingsModel::refresh_pass() {
  QPointer<SettingsModel> self(this);
  QPointer<CastController> cast = cast_;
  if (!cast) co_return;
  if (auto session = cast->session()) {
    // While a cast runs the preview is the cast's own frame, fetched only when it may have changed.
    const auto generation = cast->generation();
    const auto snapshot = co_await session->status();
    if (!self || !cast) co_return;
    const FrameStamp stamp{generation, snapshot.redraws};
    if (preview_stamp_ == stamp && preview_) {
      set_preview_error(std::nullopt);
      co_return;
    }
    auto now = cast->session();
    if (!now) {
      set_preview_error(std::nullopt);
      co_return;
    }
    auto frame = co_await now->current_frame();
    if (!self) co_return;
    preview_stamp_ = stamp;
    set_preview(std::move(frame));
    set_preview_error(std::nullopt);
    co_return;
  }
  preview_stamp_.reset();
  const Showing showing = cast->showing();
  auto engine = engine_;
  auto image = co_await engine->preview(showing, cast->data(), cast->sessions());
  if (!self) co_return;
  if (!image) {
    set_preview_error(error_text(image.error()));
    co_return;
  }
  set_preview(*image);
  // The shown face's thumbnail is this same picture, also for a face not in the list.
  set_thumbnail(showing.face_id, std::move(*image));
  set_preview_error(std::nullopt);
}

void SettingsModel::start_preview_loop() {
  if (preview_task_) preview_task_->cancel();
  CancelToken token;
  preview_task_ = token;
  spawn([self = QPointer<SettingsModel>(this), token, clock = clock_, timing = timing_] {
    return preview_loop(self, token, clock, timing);
  });
}

QCoro::Task<> SettingsModel::preview_loop(QPointer<SettingsModel> self, CancelToken token,
                                          std::shared_ptr<Clock> clock, PreviewTiming timing) {
  while (!token.cancelled() && self) {
    co_await self->refresh_preview();
    if (token.cancelled() || !self) co_return;
    const auto pause = self->casting() ? timing.while_casting : timing.otherwise;
    const bool ran_out = co_await clock->sleep(pause, token);
    if (!ran_out) co_return;
  }
}

QCoro::Task<> SettingsModel::redraw(QPointer<SettingsModel> self) {
  if (!self) co_return;
  co_await self->refresh_preview();
  if (!self || !self->casting()) co_return;
  auto clock = self->clock_;
  // A failed pause is ignored: the second refresh still happens (while the model exists).
  co_await clock->sleep(self->timing_.redraw, self->lifetime_);
  if (self) co_await self->refresh_preview();
  // While casting the preview is the set's frame, so the changed face's thumbnail is drawn on its own
  // rather than waiting for the next round of thumbnails.
  if (!self || !self->cast_) co_return;
  QPointer<CastController> cast = self->cast_;
  const Showing showing = cast->showing();
  auto engine = self->engine_;
  auto image = co_await engine->preview(showing, cast->data(), cast->sessions());
  if (self && image) self->set_thumbnail(showing.face_id, std::move(*image));
}

QCoro::Task<> SettingsModel::push_sessions(QPointer<SettingsModel> self) {
  if (!self || !self->cast_) co_return;
  QPointer<CastController> cast = self->cast_;
  co_await cast->set_sessions(SessionFilter::from(*self->store_));
  co_await redraw(self);
}

void SettingsModel::set_session_hours(double hours) {
  if (hours == session_hours_) return;
  session_hours_ = hours;
  emit session_hours_changed();
  store_->set_session_hours(hours);
  spawn([self = QPointer<SettingsModel>(this)] { return push_sessions(self); });
}

QCoro::Task<> SettingsModel::load_thumbnails() {
  QPointer<SettingsModel> self(this);
  const auto faces = faces_->faces();
  for (const auto& face : faces) {
    if (!self || !cast_) co_return;
    const auto showing = face.showing(faces_->settings(face));
    auto engine = engine_;
    auto image = co_await engine->preview(showing, cast_->data(), cast_->sessions());
    if (!self) co_return;
    // A failed drawing keeps the picture the face had.
    if (image) set_thumbnail(face.id, std::move(*image));
  }
}

QCoro::Task<> SettingsModel::reload_faces() {
  QPointer<SettingsModel> self(this);
  // Read before the listing, so that a face saved meanwhile changes the stamp after it was taken.
  loaded_stamp_ = read_stamp();
  co_await faces_->load();
  if (self) co_await load_thumbnails();
}

QCoro::Task<> SettingsModel::reload(QPointer<SettingsModel> self) {
  if (self) co_await self->reload_faces();
}

QCoro::Task<> SettingsModel::apply_agents(QPointer<AgentsModel> agents) {
  if (agents) co_await agents->apply();
}

QCoro::Task<> SettingsModel::load_care(QPointer<SettingsModel> self) {
  if (self) co_await self->care_->load();
}

QCoro::Task<> SettingsModel::delete_face(Face face) {
  QPointer<SettingsModel> self(this);
  co_await faces_->delete_face(face);
  if (!self) co_return;
  // The deletion's own change of the folder is no reason to list again.
  loaded_stamp_ = read_stamp();
  const auto& listed = faces_->faces();
  if (std::none_of(listed.begin(), listed.end(), [&](const Face& f) { return f.id == face.id; })) {
    if (thumbnails_.erase(face.id) > 0) emit thumbnails_changed();
  }
}

void SettingsModel::set_is_visible(bool visible) {
  if (visible == is_visible_) return;
  is_visible_ = visible;
  emit is_visible_changed();
  if (!visible) {
    if (preview_task_) preview_task_->cancel();
    preview_task_.reset();
    left_window_ = false;
    set_thumbnails_shown(false);
    return;
  }
  QPointer<SettingsModel> self(this);
  spawn([self] { return reload(self); });
  if (agents_) spawn([agents = agents_] { return apply_agents(agents); });
  spawn([self] { return load_care(self); });
  start_preview_loop();
  set_thumbnails_shown(true);
}

void SettingsModel::set_thumbnails_shown(bool shown) {
  if (!shown && thumbnail_viewers_ == 0) return;
  thumbnail_viewers_ += shown ? 1 : -1;
  if (shown && thumbnail_viewers_ == 1) {
    CancelToken token;
    thumbnail_task_ = token;
    spawn([self = QPointer<SettingsModel>(this), token, clock = clock_, timing = timing_] {
      return thumbnail_loop(self, token, clock, timing);
    });
  } else if (!shown && thumbnail_viewers_ == 0 && thumbnail_task_) {
    thumbnail_task_->cancel();
    thumbnail_task_.reset();
  }
}

QCoro::Task<> SettingsModel::thumbnail_loop(QPointer<SettingsModel> self, CancelToken token,
                                            std::shared_ptr<Clock> clock, PreviewTiming timing) {
  // The window's opening already listed the faces or drew the thumbnails.
  Instant drawn = clock->now();
  while (true) {
    const bool ran_out = co_await clock->sleep(timing.folder_check, token);
    if (!ran_out || token.cancelled() || !self) co_return;
    if (self->user_faces_stamp_ && self->read_stamp() != self->loaded_stamp_) {
      co_await self->reload_faces();
      drawn = clock->now();
    } else if (clock->now() - drawn >= timing.thumbnails) {
      co_await self->load_thumbnails();
      drawn = clock->now();
    }
  }
}

void SettingsModel::active_changed(bool key) {
  if (!key) {
    left_window_ = is_visible_;
    return;
  }
  if (!left_window_ || !is_visible_) return;
  left_window_ = false;
  if (user_faces_stamp_ && read_stamp() == loaded_stamp_) return;
  spawn([self = QPointer<SettingsModel>(this)] { return reload(self); });
}

std::vector<FaceData> SettingsModel::data_needed(const Face& face, const FaceSettings& settings) const {
  return models::data_needed(face, settings);
}

bool SettingsModel::auto_appearance_lacks_weather(const FaceOption& option, const Face& face,
                                                  const FaceSettings& settings) const {
  return models::auto_appearance_lacks_weather(option, face, settings);
}

QCoro::Task<> SettingsModel::request_data_access(Face face) {
  co_await models::request_data_access(calendar_.data(), std::move(face));
}

QCoro::Task<> SettingsModel::select_hook(QPointer<SettingsModel> self, Face face) {
  if (self) co_await self->request_data_access(std::move(face));
}

void SettingsModel::set_preview(std::optional<std::string> value) {
  assign(this, preview_, std::move(value), &SettingsModel::preview_changed);
}
void SettingsModel::set_preview_error(std::optional<std::string> value) {
  assign(this, preview_error_, std::move(value), &SettingsModel::preview_error_changed);
}
void SettingsModel::set_thumbnail(const std::string& face_id, std::string image) {
  auto found = thumbnails_.find(face_id);
  if (found != thumbnails_.end() && found->second == image) return;
  thumbnails_[face_id] = std::move(image);
  emit thumbnails_changed();
}

}  // namespace kirova::models
