// Listing, selecting, saving settings and deleting faces, and passing the resulting showing to the cast.
// Every await may let other work of the model run, so each step re-checks the model is still there.
#include "models/faces_model/faces_model.h"

#include <algorithm>

#include "models/observed.h"

namespace kirova::models {

FacesModel::FacesModel(std::shared_ptr<Engine> engine, std::shared_ptr<Store> store, CastController& cast,
                       QObject* parent)
    : QObject(parent), engine_(std::move(engine)), store_(std::move(store)), cast_(&cast) {
  selected_id_ = stored_selection();
  saved_ = store_->face_settings();
  cast.set_will_cast(
      [earlier = cast.will_cast(), self = QPointer<FacesModel>(this)] { return before_cast(earlier, self); });
}

QCoro::Task<> FacesModel::before_cast(std::function<QCoro::Task<>()> earlier, QPointer<FacesModel> self) {
  if (earlier) co_await earlier();
  if (self) co_await self->load_if_needed();
}

std::string FacesModel::stored_selection() const { return store_->face_id().value_or(Defaults::face_id); }

const Face* FacesModel::selected() const {
  auto found =
      std::find_if(faces_.begin(), faces_.end(), [&](const Face& f) { return f.id == selected_id_; });
  return found == faces_.end() ? nullptr : &*found;
}

FaceSettings FacesModel::settings(const Face& face) const {
  auto found = saved_.find(face.id);
  return found == saved_.end() ? FaceSettings{} : found->second;
}

std::optional<Face> FacesModel::fallback(const std::optional<std::string>& excluding) const {
  std::optional<Face> first;
  for (const auto& face : faces_) {
    if (excluding && face.id == *excluding) continue;
    if (face.id == Defaults::face_id) return face;
    if (!first) first = face;
  }
  return first;
}

QCoro::Task<> FacesModel::load() {
  QPointer<FacesModel> self(this);
  auto engine = engine_;
  auto listed = co_await engine->list_faces();
  if (!self) co_return;
  if (!listed) {
    set_load_error(error_text(listed.error()));
    co_return;
  }
  set_faces(std::move(*listed));
  set_load_error(std::nullopt);
  // The stored choice is not overwritten by the fallback, so it is tried again at every listing.
  set_selected_id(stored_selection());
  if (!selected()) {
    auto instead = fallback();
    if (instead) set_selected_id(instead->id);
  }
  co_await apply();
}

QCoro::Task<> FacesModel::load_if_needed() {
  if (faces_.empty()) co_await load();
}

QCoro::Task<> FacesModel::apply() {
  const Face* face = selected();
  QPointer<CastController> cast = cast_;
  if (!face || !cast) co_return;
  auto wanted = face->showing(settings(*face));
  if (wanted == cast->showing()) co_return;
  QPointer<FacesModel> self(this);
  cast->set_showing(std::move(wanted));
  co_await cast->sync();
  if (self && did_change_) did_change_();
}

QCoro::Task<> FacesModel::select(Face face) {
  if (deleting_id_ == face.id) co_return;
  set_delete_failure(std::nullopt);
  store_->set_face_id(face.id);
  if (selected_id_ == face.id) co_return;
  set_selected_id(face.id);
  QPointer<FacesModel> self(this);
  co_await apply();
  if (!self || !did_select_) co_return;
  auto hook = did_select_;
  co_await hook(std::move(face));
}

bool FacesModel::change_settings(const std::function<void(FaceSettings&)>& change) {
  const Face* face = selected();
  if (!face) return false;
  auto settings = this->settings(*face);
  change(settings);
  auto saved = saved_;
  saved[face->id] = std::move(settings);
  set_saved(saved);
  // Written even when the showing ends up unchanged.
  store_->set_face_settings(std::move(saved));
  return true;
}

// The changes are made before the first await: GCC 12 mishandles a lambda temporary handed to a coroutine.
QCoro::Task<> FacesModel::set_style(FaceStyle style) {
  if (change_settings([&](FaceSettings& settings) { settings.style_id = style.id; })) co_await apply();
}

QCoro::Task<> FacesModel::set_option(FaceOption option, std::string value) {
  if (change_settings([&](FaceSettings& settings) { settings.options[option.id] = value; })) co_await apply();
}

QCoro::Task<> FacesModel::reset_settings() {
  if (change_settings([](FaceSettings& settings) { settings = FaceSettings{}; })) co_await apply();
}

QCoro::Task<> FacesModel::delete_face(Face face) {
  if (!face.from_user || deleting_id_) co_return;
  QPointer<FacesModel> self(this);
  set_deleting_id(face.id);
  set_delete_failure(std::nullopt);
  if (selected_id_ == face.id) {
    auto instead = fallback(face.id);
    if (instead) {
      // The television moves away from the face before the face is gone.
      set_selected_id(instead->id);
      store_->set_face_id(instead->id);
      co_await apply();
      if (!self) co_return;
    }
  }
  auto engine = engine_;
  auto deleted = co_await engine->delete_user_face(face.id);
  if (!self) co_return;
  if (deleted) {
    auto faces = faces_;
    std::erase_if(faces, [&](const Face& f) { return f.id == face.id; });
    set_faces(std::move(faces));
    auto saved = saved_;
    saved.erase(face.id);
    set_saved(saved);
    store_->set_face_settings(std::move(saved));
  } else {
    set_delete_failure(FaceDeleteFailure{face.name, error_text(deleted.error())});
  }
  co_await load();
  if (self) set_deleting_id(std::nullopt);
}

void FacesModel::set_faces(std::vector<Face> value) {
  assign(this, faces_, std::move(value), &FacesModel::faces_changed);
}
void FacesModel::set_load_error(std::optional<std::string> value) {
  assign(this, load_error_, std::move(value), &FacesModel::load_error_changed);
}
void FacesModel::set_selected_id(std::string value) {
  assign(this, selected_id_, std::move(value), &FacesModel::selected_id_changed);
}
void FacesModel::set_saved(FaceSettingsMap value) {
  assign(this, saved_, std::move(value), &FacesModel::saved_changed);
}
void FacesModel::set_delete_failure(std::optional<FaceDeleteFailure> value) {
  assign(this, delete_failure_, std::move(value), &FacesModel::delete_failure_changed);
}
void FacesModel::set_deleting_id(std::optional<std::string> value) {
  assign(this, deleting_id_, std::move(value), &FacesModel::deleting_id_changed);
}

}  // namespace kirova::models
