// The cards follow the faces model's list, selection and the thumbnails; a row wider than the window
// scrolls sideways so that every face stays reachable.
#include "app/onboarding/choose_face_step.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "app/onboarding/step_parts.h"
#include "app/ui/rows.h"
#include "models/async.h"

namespace kirova::app::onboarding {

namespace {

// The models may be gone by the loop turn the task starts on.
QCoro::Task<> select(QPointer<models::FacesModel> faces, std::string id) {
  // The pointer is empty if the model was destroyed before the task began. The face is looked up
  // by id at this point, so one that has left the list since the click selects nothing.
  if (!faces) co_return;
  for (const models::Face& face : faces->faces()) {
    if (face.id == id) {
      co_await faces->select(face);
      // Leaves as soon as the wait ends. The list may have changed while the task was suspended,
      // so the loop must not go on over it.
      co_return;
    }
  }
}

QCoro::Task<> finish(QPointer<models::OnboardingModel> onboarding) {
  if (onboarding) co_await onboarding->finish();
}

}  // namespace

// Builds the widgets once, connects the models' signals to refresh, and calls refresh for the
// first fill. Both models are held by reference and must outlive the step.
ChooseFaceStep::ChooseFaceStep(models::OnboardingModel& onboarding, models::SettingsModel& settings,
                               MenuPlace place, QWidget* parent)
    : QWidget(parent), onboarding_(onboarding), settings_(settings) {
  setObjectName("chooseFaceStep");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new StepTitle("Choose what to show", {}, this));
  layout->addSpacing(22);

  row_area_ = new QScrollArea(this);
  row_area_->setObjectName("faceRow");
  row_area_->setFrameShape(QFrame::NoFrame);
  row_area_->setWidgetResizable(true);
  row_area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  row_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  row_area_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  row_area_->viewport()->setAutoFillBackground(false);
  // Made without a parent because setWidget below passes it to the scroll area, which then owns
  // it.
  auto* cards = new QWidget;
  row_ = new QHBoxLayout(cards);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(20);
  // With the matching stretch after the placeholder, this centres the cards while they fit in the
  // row.
  row_->addStretch(1);
  placeholder_ = new QLabel(cards);
  placeholder_->setObjectName("facesPlaceholder");
  placeholder_->setTextFormat(Qt::PlainText);
  ui::make_secondary(placeholder_);
  row_->addWidget(placeholder_, 0, Qt::AlignTop);
  row_->addStretch(1);
  // The cards go after the leading stretch and the placeholder.
  cards_.place_in(row_, 2);
  row_area_->setWidget(cards);
  // The row lies on the window's own background (setWidget turns filling on).
  cards->setAutoFillBackground(false);
  layout->addWidget(row_area_);

  layout->addSpacing(12);
  layout->addStretch(1);
  auto* caption = wrapping_label(menu_place_text(place), TextStyle::caption, true, this);
  caption->setObjectName("menuPlaceText");
  layout->addWidget(caption);
  layout->addSpacing(14);

  auto* buttons = new StepButtons(this);
  finish_ = buttons->add("Done", "finishButton");
  buttons->set_default(finish_);
  // Captures a guarded pointer and not the step, so the task does not depend on this widget still
  // existing.
  connect(finish_, &QPushButton::clicked, this, [onboarding = QPointer(&onboarding_)] {
    // The end runs as its own task; the click returns at once.
    models::spawn([onboarding] { return finish(onboarding); });
  });
  layout->addWidget(buttons);

  models::FacesModel& faces = settings_.faces();
  // The signals share one type, which lets their addresses sit in one list. Having the step as
  // receiver ends the connections when it is destroyed.
  for (const auto signal : {&models::FacesModel::faces_changed, &models::FacesModel::load_error_changed,
                            &models::FacesModel::selected_id_changed}) {
    connect(&faces, signal, this, &ChooseFaceStep::refresh);
  }
  connect(&settings_, &models::SettingsModel::thumbnails_changed, this, &ChooseFaceStep::refresh);
  connect(&onboarding_, &models::OnboardingModel::picked_tv_changed, this, &ChooseFaceStep::refresh);
  // Signals report later changes only, so what the models already hold has to be shown here.
  refresh();
}

FaceCard* ChooseFaceStep::card(const std::string& face_id) const { return cards_.find(face_id); }

void ChooseFaceStep::refresh() {
  const models::FacesModel& faces = settings_.faces();
  const auto& listed = faces.faces();
  // The placeholder gives way as soon as one face is listed, even if a load error is set as well.
  placeholder_->setVisible(listed.empty());
  ui::set_text(placeholder_, faces.load_error() ? "Faces unavailable" : "Loading faces…");
  // The placeholder shows a fixed wording; the error's own message goes into the tooltip, which is
  // cleared when there is no error.
  const QString tip = QString::fromStdString(faces.load_error().value_or(""));
  if (placeholder_->toolTip() != tip) placeholder_->setToolTip(tip);

  const auto& thumbnails = settings_.thumbnails();
  for (std::size_t index = 0; index < listed.size(); ++index) {
    const models::Face& face = listed[index];
    FaceCard* card = cards_.keep(
        face.id, static_cast<int>(index),
        [this, &face] {
          // The surrounding factory borrows face by reference and is good for this pass of the
          // loop alone. The click action lives as long as the card, so it copies the id and takes
          // a guarded pointer.
          auto* made = new FaceCard([faces = QPointer(&settings_.faces()), id = face.id] {
            models::spawn([faces, id] { return select(faces, id); });
          });
          made->setObjectName(QString::fromStdString("faceCard:" + face.id));
          return made;
        },
        Qt::AlignTop);
    const auto thumbnail = thumbnails.find(face.id);
    // A face without a thumbnail yet gets an empty image, for which the card shows its spinner.
    card->set_value({face, thumbnail == thumbnails.end() ? std::nullopt : std::optional(thumbnail->second),
                     face.id == faces.selected_id()});
  }
  // Must follow the loop: it removes the cards whose faces were not passed to keep in this pass.
  cards_.drop_unkept();

  // Tall enough for the cards and, when they are wider than the step, the sideways scroll bar.
  row_->activate();
  // Room for the bar is reserved whether or not it shows, so the step's height does not change
  // when it appears.
  const int bar = row_area_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, row_area_);
  // Relies on activate() above having brought the layout up to date with the cards just added or
  // removed. For example, a hint of 190 and a bar of 14 fix the height at 204.
  row_area_->setFixedHeight(row_area_->widget()->sizeHint().height() + bar);

  const auto& picked = onboarding_.picked_tv();
  // With a picked television named "Living room" the button reads "Show on Living room".
  const QString title = picked ? "Show on " + QString::fromStdString(picked->name) : "Done";
  if (finish_->text() != title) finish_->setText(title);
}

}  // namespace kirova::app::onboarding
