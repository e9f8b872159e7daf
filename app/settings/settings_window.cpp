// The form's sections in their order, what follows the selected face, the delete confirmation and the
// two observer rules.
#include "app/settings/settings_window.h"

#include <QPushButton>
#include <QScrollArea>

#include "app/settings/agents_place.h"
#include "app/settings/care_settings.h"
#include "app/settings/face_options.h"
#include "app/settings/face_picker.h"
#include "app/settings/general_section.h"
#include "app/settings/preview.h"
#include "app/settings/weather_settings.h"
#include "app/settings/wording.h"
#include "app/ui/rows.h"
#include "models/async.h"
#include "models/facedata/face_data.h"

namespace kirova::app::settings {

namespace {

// Both arguments are taken by value, so the coroutine's own frame holds them while it is
// suspended. The pointer is guarded because the model may be gone before the task starts; then
// nothing is deleted.
QCoro::Task<> delete_face(QPointer<models::SettingsModel> settings, models::Face face) {
  if (settings) co_await settings->delete_face(std::move(face));
}

// A null pointer means either no calendar feed or one already destroyed, and both end without
// work.
QCoro::Task<> refresh_calendar(QPointer<models::CalendarFeed> calendar) {
  if (calendar) co_await calendar->refresh();
}

}  // namespace

// Passes the model's change signal on as the base class's own, so the make-faces row can follow
// the switch without knowing the settings model.
SettingsLogin::SettingsLogin(models::SettingsModel& settings, QObject* parent)
    : StartAtLogin(parent), settings_(settings) {
  connect(&settings, &models::SettingsModel::login_status_changed, this,
          &StartAtLogin::launches_at_login_changed);
}

// `login_` is built from `parts_`, so `parts_` must stay declared before it in the class. The
// widgets are put into the form in the order shown, and the signals are connected only once they
// all exist, since `refresh` touches most of them.
SettingsWindow::SettingsWindow(SettingsWindowParts parts, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)), login_(parts_.settings) {
  setObjectName("settingsWindow");
  setWindowTitle(app_name() + " Settings");
  setFixedWidth(560);
  setMinimumHeight(480);
  setMaximumHeight(820);
  resize(560, 820);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("form");
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  root->addWidget(scroll_);
  auto* form = new QWidget(scroll_);
  form_ = new QVBoxLayout(form);
  form_->setContentsMargins(20, 20, 20, 20);
  form_->setSpacing(18);
  auto& settings = parts_.settings;
  auto& faces = settings.faces();
  // The picker and the face options share this one callback, so a delete from either place goes
  // through the same confirmation.
  const DeleteRequest ask = [this](const models::Face& face) { request_delete(face); };

  // The preview fills its row.
  preview_ = new SettingsPreview(settings, form);
  form_->addWidget(preview_);

  auto* faces_section = new Section("facesSection", form);
  faces_section->rows()->setContentsMargins(8, 8, 8, 10);
  picker_ = new FacePicker(settings, ask, faces_section->card());
  faces_section->rows()->addWidget(picker_);
  delete_failure_ = failure_line(faces_section->card(), "deleteFailure");
  faces_section->rows()->addWidget(delete_failure_);
  auto* make_faces =
      new makefaces::MakeFacesRow(parts_.connections, login_, parts_.settings.clock(), faces_section->card());
  make_faces->setContentsMargins(4, 0, 4, 0);
  faces_section->rows()->addWidget(make_faces);
  form_->addWidget(faces_section);

  options_ = new FaceOptions(faces, settings.weather(), parts_.cast, ask, form);
  options_->setVisible(false);
  form_->addWidget(options_);
  agents_ = new QWidget(form);
  agents_->setObjectName("agentsSettings");
  auto* agents_layout = new QVBoxLayout(agents_);
  agents_layout->setContentsMargins(0, 0, 0, 0);
  agents_layout->setSpacing(18);
  add_agents_sections(agents_layout, settings);
  agents_->setVisible(false);
  form_->addWidget(agents_);
  // The place where data sections go in, counted after the preview, the faces, the options and the
  // agents: 4. Hidden widgets keep their place in the layout, so the number holds while the
  // options or the agents are not shown. Anything added to the form above this line moves it
  // along; an item put in there later would make it wrong.
  data_at_ = form_->count();

  care_ = new CareSettings(settings.care(), form);
  form_->addWidget(care_);
  general_ = new GeneralSection(settings, parts_.updates, form);
  form_->addWidget(general_);
  form_->addStretch(1);
  scroll_->setWidget(form);

  for (const auto signal : {&models::FacesModel::faces_changed, &models::FacesModel::selected_id_changed,
                            &models::FacesModel::saved_changed, &models::FacesModel::delete_failure_changed,
                            &models::FacesModel::deleting_id_changed})
    connect(&faces, signal, this, &SettingsWindow::refresh);
  connect(&parts_.cast, &models::CastController::show_error_changed, this, &SettingsWindow::refresh);
  // The signals report changes only, so the first state has to be read here.
  refresh();
}

SettingsWindow::~SettingsWindow() = default;

// `at` throws for a missing key, so `data_` must hold a section for each entry of `data_order_`.
// `refresh` fills both from the same loop.
std::vector<std::pair<unsigned, QWidget*>> SettingsWindow::data_sections() const {
  std::vector<std::pair<unsigned, QWidget*>> shown;
  for (unsigned raw : data_order_) shown.emplace_back(raw, data_.at(raw));
  return shown;
}

// Gives null when the settings model has no weather or no calendar, and the caller then leaves
// that kind out. Every kind other than weather and calendar is treated as reminders. The window is
// only the first parent: putting the section into the form's layout moves it under the form.
QWidget* SettingsWindow::data_section(models::FaceData kind) {
  auto& settings = parts_.settings;
  if (kind == models::FaceData::weather) {
    if (auto* weather = settings.weather()) return new WeatherSettings(*weather, this);
    return nullptr;
  }
  auto* calendar = settings.calendar();
  if (calendar == nullptr) return nullptr;
  return new AccessSection(
      *calendar,
      kind == models::FaceData::calendar ? models::EventKind::events : models::EventKind::reminders,
      parts_.choose_calendar_folder, this, parts_.chosen_calendar_folder);
}

void SettingsWindow::refresh() {
  auto& faces = parts_.settings.faces();
  const auto& failure = faces.delete_failure();
  ui::set_text(delete_failure_, failure ? delete_failure_text(QString::fromStdString(failure->name)) : "");
  set_tip(delete_failure_, failure ? QString::fromStdString(failure->message) : QString());
  show_if(delete_failure_, failure.has_value());

  const models::Face* selected = faces.selected();
  show_if(options_, selected != nullptr);
  if (selected) options_->refresh(*selected);
  show_if(agents_, selected && selected->id == "agents");

  // One section per needed kind, in the order given, each kept while its kind stays needed.
  std::vector<models::FaceData> needed;
  if (selected) needed = parts_.settings.data_needed(*selected, faces.settings(*selected));
  std::map<unsigned, QWidget*> kept;
  std::vector<unsigned> order;
  int at = data_at_;
  for (const auto kind : needed) {
    // Two needs with the same raw value share one section.
    if (kept.contains(kind.raw_value)) continue;
    auto found = data_.find(kind.raw_value);
    QWidget* section = found != data_.end() ? found->second : data_section(kind);
    // A kind without a section does not advance `at`, so the next one takes its place and no gap
    // is left.
    if (section == nullptr) continue;
    // A new section has index -1 and is always inserted. One already in place is not touched,
    // which keeps its state and focus. With weather and calendar needed, they land at 4 and 5 and
    // the care section moves to 6. Sections placed earlier in the loop sit before `at`, so taking
    // out a later one does not shift them.
    if (form_->indexOf(section) != at) {
      form_->removeWidget(section);
      form_->insertWidget(at, section);
    }
    section->setVisible(true);
    ++at;
    kept[kind.raw_value] = section;
    order.push_back(kind.raw_value);
  }
  keep_only(data_, std::move(kept));
  data_order_ = std::move(order);
}

// The model hears of both changes, but only showing goes on to read the login status, the update
// setting and the calendar again. The calendar refresh is a coroutine and is spawned, so this call
// does not wait for it.
void SettingsWindow::visibility_changed(bool visible) {
  auto& settings = parts_.settings;
  settings.set_is_visible(visible);
  if (!visible) return;
  settings.refresh_login_status();
  parts_.updates.refresh_installs_automatically();
  QPointer<models::CalendarFeed> calendar(settings.calendar());
  models::spawn([calendar] { return refresh_calendar(calendar); });
}

void SettingsWindow::key_changed(bool key) { parts_.settings.active_changed(key); }

void SettingsWindow::request_delete(const models::Face& face) {
  // One confirmation at a time: a request made while the dialog is open is dropped, and
  // `deleting_` keeps the face being asked about.
  if (confirmation_) return;
  deleting_ = face;
  auto& faces = parts_.settings.faces();
  std::optional<QString> replacement;
  // A replacement is named only when the selected face is the one to go, as deleting another face
  // leaves the selection alone. It stays empty as well when there is no fallback.
  if (face.id == faces.selected_id()) {
    if (auto fallback = faces.fallback(face.id)) replacement = QString::fromStdString(fallback->name);
  }
  auto* dialog = new QMessageBox(this);
  dialog->setObjectName("deleteConfirmation");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setIcon(QMessageBox::Warning);
  dialog->setText(delete_face_title(QString::fromStdString(face.name)));
  dialog->setInformativeText(delete_face_message(replacement));
  QPushButton* remove = dialog->addButton("Delete", QMessageBox::DestructiveRole);
  remove->setObjectName("deleteButton");
  dialog->addButton(QMessageBox::Cancel)->setObjectName("cancelButton");
  // Return presses Cancel, so deleting takes a deliberate choice of the other button.
  dialog->setDefaultButton(QMessageBox::Cancel);
  // The handler holds its own copy of the face instead of reading `deleting_`, which the handler
  // below resets when the dialog finishes.
  connect(remove, &QPushButton::clicked, this, [this, face] {
    QPointer<models::SettingsModel> settings(&parts_.settings);
    models::spawn([settings, face] { return delete_face(settings, face); });
  });
  // `finished` comes for either button and for Escape, so the state is cleared however the dialog
  // ends. The pointer is cleared by hand because a dialog with `WA_DeleteOnClose` is destroyed a
  // little later, and until then it would block the next request.
  connect(dialog, &QMessageBox::finished, this, [this] {
    deleting_.reset();
    confirmation_.clear();
  });
  confirmation_ = dialog;
  // `open` returns at once; the answer arrives through the two connections above, which is why the
  // dialog cannot live on the stack.
  dialog->open();
}

}  // namespace kirova::app::settings
