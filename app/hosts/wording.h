// The agents and hosts settings' words: the session window's choices and labels, a host's name and state,
// the editor's problem lines, the host text its sentences name and the sentence that explains a check.
#pragma once

#include <QLocale>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "models/agents/agents.h"
#include "models/agents/host_draft.h"

namespace kirova::app::hosts {

using models::Agent;
using models::HostCheck;
using models::HostDraft;
using models::HostStatus;
using models::RemoteHost;

// The fixed windows and the current one, without exact duplicates, ascending.
std::vector<double> session_window_choices(double current);
// "hour", "1.5 hours" (in the locale's decimals), "minute", "30 minutes".
QString session_window_text(double hours, const QLocale& locale = QLocale());

QString agent_name(Agent agent);
// The host's name when it has one, else its alias.
QString display_name(const RemoteHost& host);
QString state_text(HostStatus::State state);
QString problem_text(HostDraft::Problem problem);

// The typed address with the spaces and tabs around it removed, as the editor's sentences name the host.
QString host_text(const std::string& address);
// The check's result in a sentence; `agents` are the agent ids the check found, unknown ones left out.
QString host_check_text(HostCheck::Outcome outcome, const std::optional<std::string>& user,
                        const std::vector<std::string>& agents, const QString& host,
                        const QLocale& locale = QLocale());

}  // namespace kirova::app::hosts
