// The make-faces texts and the status and control rules of a client row.
#include "app/makefaces/wording.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace kirova::app::makefaces {

namespace {

using Kind = ConnectionState::Kind;
using models::connections::AppIdentity::name;
using models::connections::AppIdentity::slug;

QString app_slug() { return QString::fromStdString(slug(name())); }

const QString unreadable_text() {
  return app_name() + " couldn't read its settings, so it left them as they are. Set it up by hand below.";
}

// The last piece of `output` between line breaks that is not empty.
std::optional<QString> last_line(const QString& output) {
  static const QRegularExpression breaks("\\r\\n|[\\n\\v\\f\\r\\x{0085}\\x{2028}\\x{2029}]");
  const QStringList lines = output.split(breaks, Qt::SkipEmptyParts);
  if (lines.isEmpty()) return std::nullopt;
  return lines.last();
}

}  // namespace

QString app_name() { return QString::fromStdString(name()); }

QString display_name(AgentClient client) {
  switch (client) {
    case AgentClient::claude:
      return "Claude";
    case AgentClient::claude_code:
      return "Claude Code";
    case AgentClient::codex:
      return "Codex";
  }
  return {};
}

QString description(AgentClient client) {
  switch (client) {
    case AgentClient::claude:
      return "The Claude desktop app";
    case AgentClient::claude_code:
      return "In Terminal or your editor";
    case AgentClient::codex:
      return "The Codex app, in Terminal or your editor";
  }
  return {};
}

QString make_faces_intro_text() {
  return "Connect an AI app, then ask it for a face. It designs the face, checks how it looks on a TV and "
         "saves "
         "it to " +
         app_name() + ". It works with your own account in that app: nothing goes through " + app_name() +
         "'s servers.";
}

QString connect_confirmation_title(AgentClient client) {
  return "Connect " + app_name() + " to " + display_name(client) + "?";
}

QString disconnect_confirmation_title(AgentClient client) {
  return "Disconnect " + app_name() + " from " + display_name(client) + "?";
}

QString connect_explanation(AgentClient client) {
  switch (client) {
    case AgentClient::claude:
      return app_name() +
             " adds itself to Claude's settings file and leaves your other connections as they are. The file "
             "as "
             "it was is kept beside it, as claude_desktop_config.json." +
             app_slug() + "-backup.";
    case AgentClient::claude_code:
      return app_name() + " runs “claude mcp add” to add itself for all your projects.";
    case AgentClient::codex:
      return app_name() +
             " adds itself to Codex's settings file (~/.codex/config.toml) and leaves the rest as it is. The "
             "file "
             "as it was is kept beside it, as config.toml." +
             app_slug() + "-backup.";
  }
  return {};
}

QString connection_failure_text(const AgentConnections::Failure& failure, AgentClient client) {
  using FailureKind = AgentConnections::Failure::Kind;
  const QString who = display_name(client);
  const QString text = QString::fromStdString(failure.text);
  switch (failure.kind) {
    case FailureKind::tool:
      if (const auto line = last_line(text)) return who + " said: " + *line;
      return who + " couldn't add it.";
    case FailureKind::io:
      return "Couldn't change " + who + "'s settings: " + text;
    case FailureKind::unreadable_settings:
      return unreadable_text();
    case FailureKind::not_found:
      return who + " wasn't found on this computer.";
    case FailureKind::broken_link:
      return who + "'s settings file is a link to a file that isn't there, so " + app_name() +
             " left it alone.";
  }
  return {};
}

QString mcp_failure_text(const QString& message) {
  QString shown = message;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, message);
  const qsizetype first = graphemes.toNextBoundary();
  if (first > 0) shown = message.left(first).toUpper() + message.mid(first);
  return app_name() + " couldn't open its connection for AI apps. " + shown + ".";
}

ClientView ClientView::of(const AgentConnections& connections, AgentClient client) {
  ClientView view;
  view.client = client;
  view.state = connections.state(client);
  view.installed = connections.installed().contains(client);
  view.has_checked = connections.has_checked();
  view.working = connections.working();
  if (const auto it = connections.outcomes().find(client); it != connections.outcomes().end()) {
    view.outcome = it->second;
  }
  view.claude_needs_restart = connections.claude_needs_restart();
  return view;
}

ClientStatus client_status(const ClientView& view) {
  using OutcomeKind = AgentConnections::Outcome::Kind;
  if (view.outcome && view.outcome->kind == OutcomeKind::failed && view.outcome->failure) {
    return {connection_failure_text(*view.outcome->failure, view.client), ClientStatus::Style::failure};
  }
  if (view.outcome && view.outcome->kind == OutcomeKind::connected && view.state.kind == Kind::connected) {
    switch (view.client) {
      case AgentClient::claude:
        return {view.claude_needs_restart ? "Connected. Quit and reopen Claude to start."
                                          : "Connected. Ask Claude for a face."};
      case AgentClient::claude_code:
        return {"Connected. Start a new Claude Code session to use it."};
      case AgentClient::codex:
        return {"Connected. Start a new Codex session to use it."};
    }
  }
  if (!view.has_checked) return {"Checking…"};
  const ClientStatus not_connected{view.installed ? description(view.client) : "Not on this computer"};
  switch (view.state.kind) {
    case Kind::not_connected:
      return not_connected;
    case Kind::unreadable:
      return view.client == AgentClient::claude_code ? not_connected : ClientStatus{unreadable_text()};
    case Kind::connected:
      return {"Connected", ClientStatus::Style::connected};
    case Kind::elsewhere:
      return {"Set up for an earlier " + app_name() + ": update it to use this one"};
  }
  return {};
}

ClientControl client_control(const ClientView& view) {
  using Control = ClientControl::Kind;
  if (view.working == view.client || !view.has_checked) return {Control::progress};
  const ClientControl connect =
      view.installed ? ClientControl{Control::connect} : ClientControl{Control::none};
  switch (view.state.kind) {
    case Kind::connected:
      return {Control::disconnect};
    case Kind::not_connected:
      return connect;
    case Kind::unreadable:
      return view.client == AgentClient::claude_code ? connect : ClientControl{Control::by_hand};
    case Kind::elsewhere:
      return {Control::update, view.client != AgentClient::claude_code || view.installed};
  }
  return {};
}

QString control_title(ClientControl::Kind kind) {
  switch (kind) {
    case ClientControl::Kind::connect:
      return "Connect";
    case ClientControl::Kind::disconnect:
      return "Disconnect…";
    case ClientControl::Kind::by_hand:
      return "Another app, or by hand";
    case ClientControl::Kind::update:
      return "Update";
    case ClientControl::Kind::none:
    case ClientControl::Kind::progress:
      break;
  }
  return {};
}

bool row_enabled(const ClientView& view) { return !view.working || view.working == view.client; }

bool shows_restart(const ClientView& view) {
  return view.client == AgentClient::claude && view.claude_needs_restart &&
         view.state.kind == Kind::connected;
}

}  // namespace kirova::app::makefaces
