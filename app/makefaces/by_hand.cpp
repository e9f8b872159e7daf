// The keep-running note and the copy rows.
#include "app/makefaces/by_hand.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/makefaces/wording.h"
#include "app/ui/copy_button.h"
#include "app/ui/rows.h"
#include "models/connections/codex_config.h"

namespace kirova::app::makefaces {

namespace {

using models::connections::MCPEndpoint;

// The JSON documents end with the writer's line feed; only line breaks at either end go.
QString trim_line_breaks(QString text) {
  // Spaces and tabs are not breaks, so indentation survives: "{\n  1\n}\n" loses only its last
  // line feed.
  const auto is_break = [](QChar c) { return c == '\n' || c == '\r'; };
  while (!text.isEmpty() && is_break(text.front())) text.remove(0, 1);
  while (!text.isEmpty() && is_break(text.back())) text.chop(1);
  return text;
}

}  // namespace

// Ties the checkbox to the login model in both directions: a click goes to the model, and the
// model's change signal comes back through refresh(). The widget keeps only a reference, so the
// model must outlive it.
KeepRunning::KeepRunning(StartAtLogin& login, QWidget* parent) : QWidget(parent), login_(login) {
  setObjectName("keepRunning");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* note = new QLabel(
      "Your AI app reaches " + app_name() +
          " while it's open, in the system tray. If you quit it, open it again before asking for a face.",
      this);
  note->setObjectName("keepRunningText");
  note->setWordWrap(true);
  layout->addWidget(note);
  switch_ = new QCheckBox("Start at login", this);
  switch_->setObjectName("startAtLoginSwitch");
  layout->addWidget(switch_);
  connect(switch_, &QCheckBox::toggled, this, [this](bool on) {
    // refresh() calls setChecked, which also emits toggled. By then the model already agrees, so
    // the comparison stops that echo from being sent back as a new request.
    if (on != login_.launches_at_login()) login_.set_launches_at_login(on);
  });
  connect(&login_, &StartAtLogin::launches_at_login_changed, this, &KeepRunning::refresh);
  // Nothing has been signalled yet, so the first state has to be read by hand.
  refresh();
}

void KeepRunning::refresh() {
  const bool on = login_.launches_at_login();
  // The switch is offered only while starting at login is off; once it is on, the note stands
  // alone.
  switch_->setVisible(!on);
  // A refused registration puts the switch back.
  if (switch_->isChecked() != on) switch_->setChecked(on);
}

// ByHand makes one row from each pair in this order, and the label also becomes part of the row's
// object name. The two JSON entries differ: the first is the server's HTTP entry, the second is
// for apps that start a command.
std::vector<CopyText> by_hand_texts(const MCPEndpoint& server) {
  return {
      {"URL", QString::fromStdString(server.url())},
      {"Header", "Authorization: " + QString::fromStdString(server.authorization())},
      {"JSON", trim_line_breaks(QString::fromStdString(server.http_entry()))},
      {"Command", QString::fromStdString(server.bridge_command_line())},
      {"JSON, for apps that start a command",
       trim_line_breaks(QString::fromStdString(server.command_entry()))},
      {"Claude Code", QString::fromStdString(server.claude_command_line())},
      {"Codex", QString::fromStdString(models::connections::CodexConfig::codex_snippet(server))},
  };
}

// The texts are worked out once, here, and each row keeps its own copy. The endpoint is not
// stored, so a changed endpoint needs a new widget.
ByHand::ByHand(MCPEndpoint server, std::shared_ptr<models::Clock> clock, QWidget* parent) : QWidget(parent) {
  setObjectName("byHand");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* intro = new QLabel(
      "Apps that take a server's URL get the URL and the header (or the JSON). Apps that only start a "
      "command "
      "get the command.",
      this);
  intro->setObjectName("byHandText");
  intro->setWordWrap(true);
  intro->setFont(ui::caption_font(intro->font()));
  ui::make_secondary(intro);
  layout->addWidget(intro);

  QFont mono = ui::caption_font(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Two points below the widget's font but at least 7: a 12 point font gives 10, an 8 point font
  // gives 7. A font sized in pixels reports -1 and also ends at 7.
  mono.setPointSizeF(std::max(7.0, font().pointSizeF() - 2));
  for (const CopyText& text : by_hand_texts(server)) {
    auto* row = new QWidget(this);
    // The label tells rows apart, as in "copyRow:URL"; the button and value inside have the same
    // names in every row and must be looked up within their row.
    row->setObjectName("copyRow:" + text.label);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(text.label, row));
    top->addStretch(1);
    auto* copy = new ui::CopyButton(
        "Copy", [shown = text.value] { return shown; }, clock, row);
    copy->setObjectName("copyButton");
    top->addWidget(copy);
    column->addLayout(top);
    auto* value = new QLabel(text.value, row);
    value->setObjectName("value");
    // Without this, QLabel guesses the format and could render a text that looks like markup
    // instead of showing it literally.
    value->setTextFormat(Qt::PlainText);
    value->setFont(mono);
    value->setWordWrap(true);
    // The text can also be selected with the mouse, as a second way to copy it.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(value);
    layout->addWidget(row);
  }
}

}  // namespace kirova::app::makefaces
