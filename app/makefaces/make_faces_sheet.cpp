// The make-faces sheet's sections, its one refresh each time it opens, and the confirmation of a change.
#include "app/makefaces/make_faces_sheet.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/rows.h"
#include "app/ui/sheet.h"
#include "models/async.h"

namespace kirova::app::makefaces {

namespace {

// Builds the setup dialog and the settings row that opens it, and runs the model's asynchronous
// work for them. What the dialog contains is decided once, at construction: with a server endpoint
// it gets the app rows, the keep-running note and the manual texts, otherwise only the intro and
// the failure. A click in an app row comes back through a callback to the confirmation box, and
// only its confirming button starts the change. Refreshing, connecting and disconnecting run as
// coroutines on a guarded pointer to the model, so closing the dialog does not pull anything from
// under them.
QCoro::Task<> refresh(QPointer<AgentConnections> connections) {
  if (connections) co_await connections->refresh();
}

// The pointer is checked once, at the start; a model already gone by then ends the coroutine with
// nothing done.
QCoro::Task<> change(QPointer<AgentConnections> connections, AgentClient client, bool connecting) {
  if (!connections) co_return;
  if (connecting) {
    co_await connections->connect(client);
  } else {
    co_await connections->disconnect(client);
  }
}

// The layout is installed here because callers add their content through box->layout(). The box
// belongs to its parent, while its place in the sheet is up to the caller.
QGroupBox* section(QWidget* parent, const QString& name) {
  auto* box = new QGroupBox(parent);
  box->setObjectName(name);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(10);
  return box;
}

}  // namespace

// The connections model is kept by reference and must outlive the sheet. The login model is only
// passed on, to the keep-running note.
MakeFacesSheet::MakeFacesSheet(AgentConnections& connections, StartAtLogin& login,
                               std::shared_ptr<models::Clock> clock, QWidget* parent)
    : QDialog(parent), connections_(connections) {
  setObjectName("makeFacesSheet");
  const ui::SheetFrame frame = ui::make_sheet_frame(this, "Make faces with your AI app", 540, 440, 620, 12);
  QWidget* form = frame.form;
  QVBoxLayout* sections = frame.sections;
  auto* intro = section(form, "introSection");
  intro->layout()->addWidget(ui::wrapping_label(make_faces_intro_text(), intro, "intro"));
  sections->addWidget(intro);

  // The endpoint is looked at only here, so an open sheet does not switch between the two forms;
  // opening a new one reads it again.
  if (const auto* endpoint = connections.status().endpoint()) {
    auto* apps = section(form, "appsSection");
    for (const AgentClient client : models::connections::all_agent_clients) {
      apps->layout()->addWidget(new ClientRow(
          connections, client,
          [this, client](bool connecting) {
            ask({client, connecting});
          },
          [this] { set_shows_by_hand(true); }, apps));
    }
    sections->addWidget(apps);
    auto* footer = ui::wrapping_label(
        "Then ask, for example: “make me a face: calendar but Matrix style”. New faces show up in "
        "Settings with " +
            app_name() + "'s own.",
        form, "appsFooter");
    footer->setFont(ui::caption_font(footer->font()));
    ui::make_secondary(footer);
    sections->addWidget(footer);

    auto* keep = section(form, "keepRunningSection");
    keep->layout()->addWidget(new KeepRunning(login, keep));
    sections->addWidget(keep);

    auto* by_hand = section(form, "byHandSection");
    // The toggle and the texts under it are created only in this branch, which is why
    // set_shows_by_hand() checks for null first.
    by_hand_toggle_ = new QToolButton(by_hand);
    by_hand_toggle_->setObjectName("byHandToggle");
    by_hand_toggle_->setText("Another app, or by hand");
    by_hand_toggle_->setCheckable(true);
    by_hand_toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    by_hand_toggle_->setAutoRaise(true);
    by_hand_toggle_->setArrowType(Qt::RightArrow);
    connect(by_hand_toggle_, &QToolButton::toggled, this, [this](bool on) { set_shows_by_hand(on); });
    by_hand->layout()->addWidget(by_hand_toggle_);
    // ByHand takes the endpoint by value, so it does not depend on the model's pointer staying
    // valid.
    by_hand_ = new ByHand(*endpoint, clock, by_hand);
    // Matches the right-pointing arrow and unchecked toggle set above; all three change together
    // from here on.
    by_hand_->setVisible(false);
    by_hand->layout()->addWidget(by_hand_);
    sections->addWidget(by_hand);
  } else {
    auto* failed = section(form, "failureSection");
    auto* failure = ui::wrapping_label(
        mcp_failure_text(QString::fromStdString(connections.status().failure())), failed, "failure");
    // Lets the user copy the failure's text.
    failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui::make_secondary(failure);
    failed->layout()->addWidget(failure);
    sections->addWidget(failed);
  }
  sections->addStretch(1);

  frame.buttons->addStretch(1);
  auto* done = new QPushButton("Done", this);
  done->setObjectName("doneButton");
  // Enter presses Done, which closes the sheet.
  done->setDefault(true);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  frame.buttons->addWidget(done);
}

void MakeFacesSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A show event can arrive more than once for the same dialog, for example after it was
  // minimised, so the flag limits the refresh to the first.
  if (refreshed_) return;
  refreshed_ = true;
  QPointer<AgentConnections> connections(&connections_);
  models::spawn([connections] { return refresh(connections); });
}

// Reached both from the toggle and from an app row's button. When a row asks, setChecked(true)
// emits toggled, which calls this once more with the same value; the toggle is checked by then, so
// the comparison at the end stops the loop.
void MakeFacesSheet::set_shows_by_hand(bool shown) {
  if (by_hand_ == nullptr) return;
  shows_by_hand_ = shown;
  by_hand_->setVisible(shown);
  by_hand_toggle_->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
  if (by_hand_toggle_->isChecked() != shown) by_hand_toggle_->setChecked(shown);
}

void MakeFacesSheet::ask(Change change) {
  // One confirmation at a time: a request made while a box is up is dropped, not queued.
  if (dialog_) return;
  confirming_ = change;
  auto* dialog = new QMessageBox(this);
  dialog->setObjectName("confirmation");
  // The box deletes itself after closing, so nothing here has to free it.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setIcon(QMessageBox::Question);
  const AgentClient client = change.client;
  dialog->setText(change.connecting ? connect_confirmation_title(client)
                                    : disconnect_confirmation_title(client));
  dialog->setInformativeText(change.connecting ? connect_explanation(client) : "The faces you've made stay.");
  QPushButton* action = change.connecting ? dialog->addButton("Connect", QMessageBox::AcceptRole)
                                          : dialog->addButton("Disconnect", QMessageBox::DestructiveRole);
  action->setObjectName("confirmButton");
  dialog->addButton(QMessageBox::Cancel)->setObjectName("cancelButton");
  // Enter therefore cancels, and a change takes a deliberate choice.
  dialog->setDefaultButton(QMessageBox::Cancel);
  // The change is captured by value, so this does not depend on confirming_, which is cleared when
  // the box finishes.
  connect(action, &QPushButton::clicked, this, [this, change] {
    QPointer<AgentConnections> connections(&connections_);
    // The namespace is spelled out in the call because the captured variable named change hides
    // the function of that name.
    models::spawn(
        [connections, change] { return makefaces::change(connections, change.client, change.connecting); });
  });
  // Whichever way the dialog goes, nothing waits for confirmation any more.
  connect(dialog, &QMessageBox::finished, this, [this] { confirming_.reset(); });
  dialog_ = dialog;
  // open() returns at once, so the outcome arrives only through the connections made above.
  dialog->open();
}

// Both models are kept by reference and must outlive the row, since they are passed on to each
// sheet it opens.
MakeFacesRow::MakeFacesRow(AgentConnections& connections, StartAtLogin& login,
                           std::shared_ptr<models::Clock> clock, QWidget* parent)
    : QWidget(parent), connections_(connections), login_(login), clock_(std::move(clock)) {
  setObjectName("makeFacesRow");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(ui::wrapping_label("Make your own faces", this, "title"));
  auto* subtitle = ui::wrapping_label(
      "Describe one to Claude, Codex or another AI app, and it makes it for you.", this, "subtitle");
  subtitle->setFont(ui::caption_font(subtitle->font()));
  ui::make_secondary(subtitle);
  texts->addWidget(subtitle);
  layout->addLayout(texts, 1);
  auto* set_up = new QPushButton("Set Up…", this);
  set_up->setObjectName("setUpButton");
  layout->addWidget(set_up);
  connect(set_up, &QPushButton::clicked, this, [this] {
    // Further clicks do nothing while a sheet exists.
    if (sheet_) return;
    // The parent is the top-level window, not this row, so the sheet belongs to the whole settings
    // window.
    sheet_ = new MakeFacesSheet(connections_, login_, clock_, window());
    // The sheet goes away when closed, so the next click builds a new one that reads the server's
    // status and refreshes again.
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
  });
}

}  // namespace kirova::app::makefaces
