// The face section's rows from the faces model's rules; each change goes to the faces model as a task.
#include "app/settings/face_options.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>

#include "models/async.h"
#include "models/facedata/face_data.h"

namespace kirova::app::settings {

namespace {

// Lays out the selected face's options and sends changes to the faces model as spawned tasks. The
// constructor builds the fixed rows and connects only its own widgets, so option controls appear
// with the first refresh, and later model changes show only when refresh is called again. Refresh
// keeps a copy of the face for the style and delete handlers, then puts the visible options
// between the style row and the refusal line, reusing controls by option id.
QCoro::Task<> set_style(QPointer<models::FacesModel> faces, models::FaceStyle style) {
  if (faces) co_await faces->set_style(std::move(style));
}

QCoro::Task<> set_option(QPointer<models::FacesModel> faces, models::FaceOption option, std::string value) {
  if (faces) co_await faces->set_option(std::move(option), std::move(value));
}

}  // namespace

// `weather` may be null, and then no place row is made. The order of the addWidget calls matters:
// the style row must come first, since refresh counts the option rows from index 1, which leaves
// the refusal line and the delete row behind them.
FaceOptions::FaceOptions(models::FacesModel& faces, models::WeatherFeed* weather,
                         models::CastController& cast, DeleteRequest request_delete, QWidget* parent)
    : Section("faceOptions", parent),
      faces_(faces),
      weather_(weather),
      cast_(&cast),
      request_delete_(std::move(request_delete)) {
  // Made without a parent; labelled_row gives it to the row it builds, as it does with the delete
  // button.
  style_ = new QComboBox;
  style_->setObjectName("stylePicker");
  connect(style_, &QComboBox::activated, this, [this](int index) {
    const auto id = style_->itemData(index).toString().toStdString();
    for (const auto& style : face_.styles) {
      if (style.id != id) continue;
      QPointer<models::FacesModel> faces(&faces_);
      // The style is copied into the task, so a refresh that replaces face_ before the task runs
      // doesn't affect it.
      models::spawn([faces, style] { return set_style(faces, style); });
    }
  });
  style_row_ = labelled_row("Style", "", style_, card(), "styleRow");
  rows()->addWidget(style_row_);
  refused_ = failure_line(card(), "refusedLine");
  refused_->setText("The TV couldn't show this. It's still showing the last change it took.");
  rows()->addWidget(refused_);
  delete_ = new QPushButton("Delete Face…");
  delete_->setObjectName("deleteFaceButton");
  connect(delete_, &QPushButton::clicked, this, [this] {
    if (request_delete_) request_delete_(face_);
  });
  own_row_ = labelled_row("Your own face", "Made with your AI app, and kept on this computer.", delete_,
                          card(), "ownFaceRow");
  rows()->addWidget(own_row_);
}

OptionControl* FaceOptions::control(const std::string& option_id) const {
  auto found = controls_.find(option_id);
  return found == controls_.end() ? nullptr : found->second;
}

SunCity* FaceOptions::sun_city(const std::string& option_id) const {
  auto found = sun_rows_.find(option_id);
  return found == sun_rows_.end() ? nullptr : found->second;
}

std::vector<std::string> FaceOptions::shown_options() const { return order_; }

// Puts the widget at layout index `at` and steps `at` on, so calls in display order give
// consecutive places: option A at 1, its place row at 2, option B at 3. A widget already in its
// place is not touched.
void FaceOptions::place(QWidget* widget, int& at) {
  if (rows()->indexOf(widget) != at) {
    rows()->removeWidget(widget);
    rows()->insertWidget(at, widget);
  }
  ++at;
}

void FaceOptions::refresh(const models::Face& face) {
  face_ = face;
  const models::FaceSettings saved = faces_.settings(face);

  // 1. The style picker, only with two styles or more.
  show_if(style_row_, face.styles.size() >= 2);
  std::vector<std::pair<std::string, std::string>> styles;
  for (const auto& style : face.styles) styles.emplace_back(style.id, style.name);
  const models::FaceStyle* in_effect = face.style(saved);
  set_items(style_, styles, in_effect ? in_effect->id : std::string());

  // 2. One control per visible option, each with its place row when it needs one.
  int at = 1;
  std::map<std::string, OptionControl*> kept;
  std::map<std::string, SunCity*> kept_sun;
  order_.clear();
  QPointer<models::FacesModel> faces(&faces_);
  for (const auto& option : face.visible_options(saved)) {
    const std::string value = face.value(option, saved);
    OptionControl* control = this->control(option.id);
    if (control == nullptr) {
      control = new OptionControl(
          option, value,
          [faces, option](const std::string& v) {
            models::spawn([faces, option, v] { return set_option(faces, option, v); });
          },
          card());
    } else {
      control->set_value(option, value);
    }
    place(control, at);
    kept[option.id] = control;
    order_.push_back(option.id);
    if (weather_ && models::auto_appearance_lacks_weather(option, face, saved)) {
      SunCity* sun = sun_city(option.id);
      if (sun == nullptr) sun = new SunCity(*weather_, card());
      place(sun, at);
      kept_sun[option.id] = sun;
    }
  }
  keep_only(controls_, std::move(kept));
  keep_only(sun_rows_, std::move(kept_sun));

  // 3. The refusal line, 4. the delete row.
  const std::optional<std::string> refusal = cast_ ? cast_->show_error() : std::nullopt;
  show_if(refused_, refusal.has_value());
  set_tip(refused_, refusal ? QString::fromStdString(*refusal) : QString());
  show_if(own_row_, face.from_user);
  // A deletion under way for any face disables the button, as the id isn't compared with this
  // face's.
  delete_->setEnabled(!faces_.deleting_id().has_value());
}

}  // namespace kirova::app::settings
