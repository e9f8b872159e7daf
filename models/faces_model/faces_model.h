// The application's one list of faces: which face is selected, the style and options saved per face,
// deleting the user's own faces, and keeping the cast controller's showing in step with the selection.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/cast_controller.h"
#include "models/engine.h"
#include "models/faces.h"
#include "models/store.h"

namespace kirova::models {

class FacesModel final : public QObject {
  Q_OBJECT

 public:
  // Reads the selection and the saved settings from the store and installs the hook that lists the faces
  // before a cast when none are listed yet (after the hook it found). Lists nothing itself.
  FacesModel(std::shared_ptr<Engine> engine, std::shared_ptr<Store> store, CastController& cast,
             QObject* parent = nullptr);

  // In the engine's order; empty until the first successful listing.
  const std::vector<Face>& faces() const { return faces_; }
  const std::optional<std::string>& load_error() const { return load_error_; }
  const std::string& selected_id() const { return selected_id_; }
  const FaceSettingsMap& saved() const { return saved_; }
  const std::optional<FaceDeleteFailure>& delete_failure() const { return delete_failure_; }
  const std::optional<std::string>& deleting_id() const { return deleting_id_; }

  // Called after the model changed what the television shows.
  void set_did_change(std::function<void()> callback) { did_change_ = std::move(callback); }
  // Awaited as the last step of selecting another face.
  void set_did_select(std::function<QCoro::Task<>(Face)> callback) { did_select_ = std::move(callback); }

  const Face* selected() const;
  // The saved settings of the face, or none saved.
  FaceSettings settings(const Face& face) const;
  // The face to show instead of `excluding`: "agents" when listed, else the first other face.
  std::optional<Face> fallback(const std::optional<std::string>& excluding = std::nullopt) const;

  QCoro::Task<> load();
  QCoro::Task<> load_if_needed();
  QCoro::Task<> select(Face face);
  QCoro::Task<> set_style(FaceStyle style);
  // Saved unchecked: an invalid value is kept but never shown.
  QCoro::Task<> set_option(FaceOption option, std::string value);
  QCoro::Task<> reset_settings();
  // Only the user's own faces, one at a time; the selection moves away first.
  QCoro::Task<> delete_face(Face face);

 signals:
  void faces_changed();
  void load_error_changed();
  void selected_id_changed();
  void saved_changed();
  void delete_failure_changed();
  void deleting_id_changed();

 private:
  static QCoro::Task<> before_cast(std::function<QCoro::Task<>()> earlier, QPointer<FacesModel> self);
  // Hands the selected face's showing to the controller and syncs, when it differs from the controller's.
  QCoro::Task<> apply();
  // Changes the selected face's settings and writes the whole map; false when no face is selected.
  bool change_settings(const std::function<void(FaceSettings&)>& change);
  std::string stored_selection() const;

  void set_faces(std::vector<Face> value);
  void set_load_error(std::optional<std::string> value);
  void set_selected_id(std::string value);
  void set_saved(FaceSettingsMap value);
  void set_delete_failure(std::optional<FaceDeleteFailure> value);
  void set_deleting_id(std::optional<std::string> value);

  std::vector<Face> faces_;
  std::optional<std::string> load_error_;
  std::string selected_id_;
  FaceSettingsMap saved_;
  std::optional<FaceDeleteFailure> delete_failure_;
  std::optional<std::string> deleting_id_;
  std::function<void()> did_change_;
  std::function<QCoro::Task<>(Face)> did_select_;
  std::shared_ptr<Engine> engine_;
  std::shared_ptr<Store> store_;
  QPointer<CastController> cast_;
};

}  // namespace kirova::models
