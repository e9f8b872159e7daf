// The make-faces words and rules: the fixed texts with the application's name put in, the failure texts
// with their line breaks, the server failure's first letter, and the client rows' status × control table.
#include "app/makefaces/wording.h"

#include <gtest/gtest.h>

namespace kirova::app::makefaces {
namespace {

using Failure = AgentConnections::Failure;
using Outcome = AgentConnections::Outcome;
using Style = ClientStatus::Style;
using Control = ClientControl::Kind;

TEST(MakeFacesWording, PutsInTheApplicationAndTheClient) {
  EXPECT_EQ(connect_confirmation_title(AgentClient::claude_code), "Connect Lumetra to Claude Code?");
  EXPECT_EQ(disconnect_confirmation_title(AgentClient::codex), "Disconnect Lumetra from Codex?");
  EXPECT_EQ(
      connect_explanation(AgentClient::claude),
      "Lumetra adds itself to Claude's settings file and leaves your other connections as they are. The file "
      "as it was is kept beside it, as claude_desktop_config.json.lumetra-backup.");
  EXPECT_EQ(connect_explanation(AgentClient::claude_code),
            "Lumetra runs “claude mcp add” to add itself for all your projects.");
  EXPECT_EQ(
      connect_explanation(AgentClient::codex),
      "Lumetra adds itself to Codex's settings file (~/.codex/config.toml) and leaves the rest as it is. The "
      "file as it was is kept beside it, as config.toml.lumetra-backup.");
  EXPECT_EQ(
      make_faces_intro_text(),
      "Connect an AI app, then ask it for a face. It designs the face, checks how it looks on a TV and saves "
      "it to Lumetra. It works with your own account in that app: nothing goes through Lumetra's servers.");
}

TEST(MakeFacesWording, FailureTexts) {
  const AgentClient code = AgentClient::claude_code;
  const std::pair<Failure, QString> cases[] = {
      {{Failure::Kind::tool, "Adding server…\n\nError: already exists\n"},
       "Claude Code said: Error: already exists"},
      {{Failure::Kind::tool, "first\r\nsecond\r\n"}, "Claude Code said: second"},
      {{Failure::Kind::tool, "one\u2028two\u0085"}, "Claude Code said: two"},
      {{Failure::Kind::tool, "a\vb\fc\u2029"}, "Claude Code said: c"},
      {{Failure::Kind::tool, ""}, "Claude Code couldn't add it."},
      {{Failure::Kind::tool, "\n\r\n\n"}, "Claude Code couldn't add it."},
      {{Failure::Kind::io, "Permission denied"}, "Couldn't change Claude Code's settings: Permission denied"},
      {{Failure::Kind::unreadable_settings, ""},
       "Lumetra couldn't read its settings, so it left them as they are. Set it up by hand below."},
      {{Failure::Kind::not_found, ""}, "Claude Code wasn't found on this computer."},
      {{Failure::Kind::broken_link, ""},
       "Claude Code's settings file is a link to a file that isn't there, so Lumetra left it alone."},
  };
  for (const auto& [failure, text] : cases) EXPECT_EQ(connection_failure_text(failure, code), text);
}

TEST(MakeFacesWording, ServerFailureUpperCasesTheFirstCharacter) {
  const QString fixed = "Lumetra couldn't open its connection for AI apps. ";
  EXPECT_EQ(mcp_failure_text("the socket is in use"), fixed + "The socket is in use.");
  EXPECT_EQ(mcp_failure_text("ßtart"), fixed + "SStart.");           // one letter upper-cases to two
  EXPECT_EQ(mcp_failure_text("e\u0301tat"), fixed + "E\u0301tat.");  // a letter with its combining accent
  EXPECT_EQ(mcp_failure_text(""), fixed + ".");
}

TEST(ClientRowRules, StatusAndControlByState) {
  struct Case {
    ClientView view;
    ClientStatus status;
    ClientControl control;
  };
  const auto view = [](AgentClient client, ConnectionState state, bool installed) {
    ClientView v;
    v.client = client;
    v.state = state;
    v.installed = installed;
    v.has_checked = true;
    return v;
  };
  const auto with = [](ClientView v, auto change) {
    change(v);
    return v;
  };
  using C = AgentClient;
  using S = ConnectionState;
  const QString unreadable =
      "Lumetra couldn't read its settings, so it left them as they are. Set it up by hand below.";
  const QString earlier = "Set up for an earlier Lumetra: update it to use this one";
  const Case cases[] = {
      {with(view(C::codex, S::not_connected(), true), [](ClientView& v) { v.has_checked = false; }),
       {"Checking…"},
       {Control::progress}},
      {view(C::claude, S::not_connected(), true), {"The Claude desktop app"}, {Control::connect}},
      {view(C::claude, S::not_connected(), false), {"Not on this computer"}, {Control::none}},
      {view(C::codex, S::not_connected(), true),
       {"The Codex app, in Terminal or your editor"},
       {Control::connect}},
      {view(C::claude_code, S::unreadable(), true), {"In Terminal or your editor"}, {Control::connect}},
      {view(C::claude_code, S::unreadable(), false), {"Not on this computer"}, {Control::none}},
      {view(C::claude, S::unreadable(), true), {unreadable}, {Control::by_hand}},
      {view(C::codex, S::unreadable(), false), {unreadable}, {Control::by_hand}},
      {view(C::codex, S::connected(), true), {"Connected", Style::connected}, {Control::disconnect}},
      {view(C::claude_code, S::elsewhere("http://127.0.0.1:1/mcp"), false),
       {earlier},
       {Control::update, false}},
      {view(C::claude_code, S::elsewhere(), true), {earlier}, {Control::update, true}},
      {view(C::codex, S::elsewhere(), false), {earlier}, {Control::update, true}},
      // Outcomes of the last change.
      {with(view(C::claude, S::connected(), true),
            [](ClientView& v) {
              v.outcome = Outcome{Outcome::Kind::connected, {}};
              v.claude_needs_restart = true;
            }),
       {"Connected. Quit and reopen Claude to start."},
       {Control::disconnect}},
      {with(view(C::claude, S::connected(), true),
            [](ClientView& v) {
              v.outcome = Outcome{Outcome::Kind::connected, {}};
            }),
       {"Connected. Ask Claude for a face."},
       {Control::disconnect}},
      {with(view(C::claude_code, S::connected(), true),
            [](ClientView& v) {
              v.outcome = Outcome{Outcome::Kind::connected, {}};
            }),
       {"Connected. Start a new Claude Code session to use it."},
       {Control::disconnect}},
      {with(view(C::codex, S::connected(), true),
            [](ClientView& v) {
              v.outcome = Outcome{Outcome::Kind::connected, {}};
            }),
       {"Connected. Start a new Codex session to use it."},
       {Control::disconnect}},
      // A connected outcome whose state moved on falls through to the state.
      {with(view(C::codex, S::not_connected(), true),
            [](ClientView& v) {
              v.outcome = Outcome{Outcome::Kind::connected, {}};
            }),
       {"The Codex app, in Terminal or your editor"},
       {Control::connect}},
      {with(view(C::codex, S::not_connected(), true),
            [](ClientView& v) {
              v.outcome = Outcome{Outcome::Kind::disconnected, {}};
            }),
       {"The Codex app, in Terminal or your editor"},
       {Control::connect}},
      {with(view(C::claude_code, S::not_connected(), true),
            [](ClientView& v) {
              v.outcome = Outcome{Outcome::Kind::failed, Failure{Failure::Kind::tool, "x\n\nboom\n"}};
            }),
       {"Claude Code said: boom", Style::failure},
       {Control::connect}},
      // Being worked on: this row spins, the others keep their control.
      {with(view(C::codex, S::not_connected(), true), [](ClientView& v) { v.working = AgentClient::codex; }),
       {"The Codex app, in Terminal or your editor"},
       {Control::progress}},
      {with(view(C::claude, S::connected(), true), [](ClientView& v) { v.working = AgentClient::codex; }),
       {"Connected", Style::connected},
       {Control::disconnect}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status.text.toStdString());
    EXPECT_EQ(client_status(c.view), c.status);
    EXPECT_EQ(client_control(c.view), c.control);
  }
}

TEST(ClientRowRules, RowEnabledAndRestart) {
  ClientView claude;
  claude.client = AgentClient::claude;
  claude.state = ConnectionState::connected();
  claude.has_checked = true;
  EXPECT_TRUE(row_enabled(claude));
  claude.working = AgentClient::claude;
  EXPECT_TRUE(row_enabled(claude));
  claude.working = AgentClient::codex;
  EXPECT_FALSE(row_enabled(claude));

  EXPECT_FALSE(shows_restart(claude));
  claude.claude_needs_restart = true;
  EXPECT_TRUE(shows_restart(claude));
  claude.state = ConnectionState::not_connected();
  EXPECT_FALSE(shows_restart(claude));
  ClientView codex = claude;
  codex.client = AgentClient::codex;
  codex.state = ConnectionState::connected();
  EXPECT_FALSE(shows_restart(codex));
  EXPECT_EQ(control_title(Control::disconnect), "Disconnect…");
}

}  // namespace
}  // namespace kirova::app::makefaces
