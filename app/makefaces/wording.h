// The make-faces sheet's words: each AI app's name and description, the dialogs' titles and messages, the
// failure texts, and which status line and control a client row shows for the model's state.
#pragma once

#include <QString>
#include <optional>

#include "models/connections/agent_connections.h"

namespace kirova::app::makefaces {

using models::connections::AgentClient;
using models::connections::AgentConnections;
using models::connections::ConnectionState;

// This app's name, as the texts write it.
QString app_name();
QString display_name(AgentClient client);
// Shown while the app is not connected.
QString description(AgentClient client);

QString make_faces_intro_text();
QString connect_confirmation_title(AgentClient client);
QString disconnect_confirmation_title(AgentClient client);
QString connect_explanation(AgentClient client);
QString connection_failure_text(const AgentConnections::Failure& failure, AgentClient client);
// The message with its first user-perceived character upper-cased, between the fixed words and ".".
QString mcp_failure_text(const QString& message);

// What one client row reads of the model.
struct ClientView {
  AgentClient client = AgentClient::claude;
  ConnectionState state;
  bool installed = false;
  bool has_checked = false;
  std::optional<AgentClient> working;
  std::optional<AgentConnections::Outcome> outcome;
  bool claude_needs_restart = false;

  static ClientView of(const AgentConnections& connections, AgentClient client);
};

struct ClientStatus {
  enum class Style { plain, failure, connected };  // failure: red and selectable; connected: green, a check
  QString text;
  Style style = Style::plain;
  bool operator==(const ClientStatus&) const = default;
};
ClientStatus client_status(const ClientView& view);

struct ClientControl {
  enum class Kind { none, progress, connect, disconnect, by_hand, update };
  Kind kind = Kind::none;
  bool enabled = true;
  bool operator==(const ClientControl&) const = default;
};
ClientControl client_control(const ClientView& view);
// The label of a control's button ("Connect", "Disconnect…", …); empty for none and progress.
QString control_title(ClientControl::Kind kind);
// The whole row is disabled while another app is being worked on.
bool row_enabled(const ClientView& view);
bool shows_restart(const ClientView& view);

}  // namespace kirova::app::makefaces
