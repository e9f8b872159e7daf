// The client row's widgets and how they follow the connections model.
#include "app/makefaces/client_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/icons.h"
#include "app/ui/rows.h"
#include "app/ui/theme.h"
#include "models/async.h"

namespace kirova::app::makefaces {

namespace {

// Shows one app's connection state and turns clicks into requests, without holding any connection
// state of its own. Every change signal from the connections model leads to the same full refresh,
// which derives the texts, colours and visible controls from a newly taken view. Connecting,
// disconnecting and showing the manual texts are handed to the callbacks given at construction;
// only the Claude restart is started directly. That restart runs as a coroutine holding a guarded
// pointer, so it does nothing if the model is gone before it begins.
QCoro::Task<> restart(QPointer<AgentConnections> connections) {
  if (connections) co_await connections->restart_claude();
}

}  // namespace

// The connections model is kept by reference and must outlive the row. Both callbacks are copied
// into the click handler. The widgets and signals are set up first, because the closing refresh()
// uses all of them.
ClientRow::ClientRow(AgentConnections& connections, AgentClient client, std::function<void(bool)> ask,
                     std::function<void()> show_by_hand, QWidget* parent)
    : QWidget(parent), connections_(connections), client_(client) {
  setObjectName(QString("clientRow:") + models::connections::raw_value(client));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(6);

  // Name, status and control sit in a widget of their own so they can be disabled together; the
  // restart button stays outside and keeps its own enabled state.
  labelled_ = new QWidget(this);
  labelled_->setObjectName("labelledRow");
  auto* row = new QHBoxLayout(labelled_);
  row->setContentsMargins(0, 0, 0, 0);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new QLabel(display_name(client), labelled_);
  title->setObjectName("title");
  texts->addWidget(title);
  auto* status_line = new QHBoxLayout;
  status_line->setSpacing(4);
  check_ = new QLabel(labelled_);
  check_->setObjectName("check");
  status_ = new QLabel(labelled_);
  status_->setObjectName("status");
  status_->setWordWrap(true);
  status_->setTextFormat(Qt::PlainText);
  status_->setFont(ui::caption_font(status_->font()));
  status_line->addWidget(check_);
  status_line->addWidget(status_, 1);
  texts->addLayout(status_line);
  row->addLayout(texts, 1);

  progress_ = new QProgressBar(labelled_);
  progress_->setObjectName("progress");
  // An equal minimum and maximum makes QProgressBar show a busy animation instead of a percentage.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedSize(48, 10);
  row->addWidget(progress_);
  button_ = new QPushButton(labelled_);
  button_->setObjectName("controlButton");
  // Push buttons in a dialog are auto-default unless told otherwise, and could then be pressed by
  // Enter.
  button_->setAutoDefault(false);
  row->addWidget(button_);
  outer->addWidget(labelled_);
  // The handler reads control_ at the time of the click, so one connection serves whatever action
  // refresh() last put on the button.
  connect(button_, &QPushButton::clicked, this, [this, ask, show_by_hand] {
    switch (control_) {
      case ClientControl::Kind::connect:
      // An update asks the same question as a first connection.
      case ClientControl::Kind::update:
        ask(true);
        break;
      case ClientControl::Kind::disconnect:
        ask(false);
        break;
      case ClientControl::Kind::by_hand:
        show_by_hand();
        break;
      default:
        break;
    }
  });

  restart_ = new QPushButton("Restart Claude", this);
  restart_->setObjectName("restartClaudeButton");
  restart_->setAutoDefault(false);
  connect(restart_, &QPushButton::clicked, this, [this] {
    // The coroutine may outlive this row, so it gets a guarded pointer to the model and nothing of
    // the row itself.
    QPointer<AgentConnections> connections(&connections_);
    models::spawn([connections] { return restart(connections); });
  });
  outer->addWidget(restart_, 0, Qt::AlignLeft);

  // These signals share one member pointer type, which is what lets a single loop connect them.
  for (const auto signal :
       {&AgentConnections::states_changed, &AgentConnections::installed_changed,
        &AgentConnections::has_checked_changed, &AgentConnections::working_changed,
        &AgentConnections::outcomes_changed, &AgentConnections::claude_needs_restart_changed,
        &AgentConnections::is_restarting_claude_changed}) {
    connect(&connections_, signal, this, &ClientRow::refresh);
  }
  // The status colour and the tinted check icon are computed from the palette, so a theme change
  // needs a refresh too.
  ui::follow_palette(this, [this] { refresh(); });
  refresh();
}

void ClientRow::refresh() {
  const ClientView view = ClientView::of(connections_, client_);
  const ClientStatus status = client_status(view);
  // The colours are read before the local variable below named palette hides the widget's
  // palette() function.
  const ui::Colours colours = ui::colours(palette());
  ui::set_text(status_, status.text);
  QColor colour = colours.secondary;
  if (status.style == ClientStatus::Style::failure) colour = colours.red;
  if (status.style == ClientStatus::Style::connected) colour = colours.green;
  QPalette palette = status_->palette();
  // The label's palette is replaced only when the colour really differs, so repeated refreshes
  // leave it alone.
  if (palette.color(QPalette::WindowText) != colour) {
    palette.setColor(QPalette::WindowText, colour);
    status_->setPalette(palette);
  }
  // A failure's text can be selected, so the user can copy it.
  status_->setTextInteractionFlags(status.style == ClientStatus::Style::failure ? Qt::TextSelectableByMouse
                                                                                : Qt::NoTextInteraction);
  const bool connected = status.style == ClientStatus::Style::connected;
  if (connected) {
    // The icon is drawn at the screen's pixel ratio. It is not cleared in other states, because
    // the label is hidden then.
    check_->setPixmap(
        ui::icon_pixmap(ui::Icon::check_circle, colours.green, QSize(12, 12), devicePixelRatioF()));
  }
  check_->setVisible(connected);

  const ClientControl control = client_control(view);
  // Stored for the click handler, and so must change together with the button's title below.
  control_ = control.kind;
  progress_->setVisible(control.kind == ClientControl::Kind::progress);
  const QString title = control_title(control.kind);
  // An empty title means this kind of control has no button.
  button_->setVisible(!title.isEmpty());
  if (button_->text() != title) button_->setText(title);
  button_->setEnabled(control.enabled);
  labelled_->setEnabled(row_enabled(view));

  restart_->setVisible(shows_restart(view));
  restart_->setEnabled(!connections_.is_restarting_claude());
}

}  // namespace kirova::app::makefaces
