// The fixed texts of the agents and hosts settings and the rules that put them together.
#include "app/hosts/wording.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

#include "models/connections/face_server.h"

namespace kirova::app::hosts {

namespace {

// Asks for the name at each use, so no text here carries its own copy of it.
QString app() { return QString::fromStdString(models::connections::AppIdentity::name()); }

// The strings from the models are read as UTF-8, which keeps accented names and addresses intact.
QString text(const std::string& words) { return QString::fromStdString(words); }

}  // namespace

// The current value is added when it isn't one of the fixed five, so a menu built from this can
// always show it as selected. The comparison is exact: 1.0001 is kept beside 1. Sorting afterwards
// puts, say, 5.5 between 4 and 8.
std::vector<double> session_window_choices(double current) {
  std::vector<double> hours{1, 2, 4, 8, 24};
  if (std::find(hours.begin(), hours.end(), current) == hours.end()) hours.push_back(current);
  std::sort(hours.begin(), hours.end());
  return hours;
}

// Works in whole minutes, so the unit is chosen after rounding: 1.0001 hours is 60.006 minutes and
// reads "hour", while 0.991 is 59.46 and reads "59 minutes". A single hour or minute is given
// without its number.
QString session_window_text(double hours, const QLocale& locale) {
  // The stored window is read back within 0 to 744 hours, so the minutes always fit.
  const long long minutes = std::llround(hours * 60);
  if (minutes == 60) return "hour";
  if (minutes > 60) {
    // One decimal, written the locale's way: 100 minutes gives "1.7" in English and "1,7" in
    // German.
    QString number = locale.toString(static_cast<double>(minutes) / 60, 'f', 1);
    // Built from the locale's own signs, because the number was written with them. A fixed ".0"
    // would miss the German "2,0" and leave it as it is.
    const QString zero_tenths = locale.decimalPoint() + locale.zeroDigit();
    if (number.endsWith(zero_tenths)) number.chop(zero_tenths.size());
    return number + " hours";
  }
  if (minutes == 1) return "minute";
  // Reached for 0 and for 2 to 59 minutes, so the plural fits.
  return QString::number(minutes) + " minutes";
}

QString agent_name(Agent agent) {
  switch (agent) {
    case Agent::claude_code:
      return "Claude Code";
    case Agent::codex:
      return "Codex";
  }
  // The switch has no default, so a compiler can warn when a new agent lacks a case. This line
  // covers a value outside the enum; the other switches here end the same way.
  return {};
}

// The alias stands in when the host has no name of its own.
QString display_name(const RemoteHost& host) { return text(host.name ? *host.name : host.alias); }

QString state_text(HostStatus::State state) {
  switch (state) {
    case HostStatus::State::connecting:
      return "Connecting…";
    case HostStatus::State::connected:
      return "Connected";
    case HostStatus::State::unreachable:
      return "Unreachable";
    case HostStatus::State::auth_failed:
      return "Couldn't log in";
  }
  return {};
}

QString problem_text(HostDraft::Problem problem) {
  switch (problem) {
    case HostDraft::Problem::no_address:
      return "Enter the computer's address.";
    case HostDraft::Problem::address:
      return "Enter just the address, with no spaces.";
    case HostDraft::Problem::user:
      return "Enter just the user name, with no spaces.";
    case HostDraft::Problem::port:
      return "The port is a number from 1 to 65535.";
    case HostDraft::Problem::taken:
      return "That host is already added.";
  }
  return {};
}

// Trims blanks from both ends and keeps those inside. Line breaks and other white space aren't
// counted as blank.
QString host_text(const std::string& address) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  auto first = std::find_if_not(address.begin(), address.end(), blank);
  // The base of a reverse iterator is one past the character it found. In "  box.local\t " first
  // is at 2 and last at 11, which spans the nine letters.
  auto last = std::find_if_not(address.rbegin(), address.rend(), blank).base();
  // With nothing but blanks, first is at the end and last at the beginning. The comparison catches
  // this before a string is built from a reversed range.
  return first < last ? text(std::string(first, last)) : QString();
}

// The user, agents and locale matter just for a connected result. The host is expected ready for
// display, since it goes into the sentences unchanged.
QString host_check_text(HostCheck::Outcome outcome, const std::optional<std::string>& user,
                        const std::vector<std::string>& agents, const QString& host, const QLocale& locale) {
  using Outcome = HostCheck::Outcome;
  switch (outcome) {
    case Outcome::connected: {
      const QString base = user ? "Connected as " + text(*user) : QString("Connected");
      QStringList names;
      // An id that agent_from_id doesn't know is skipped, so the sentence names only agents that
      // have a display name.
      for (const auto& id : agents)
        if (const auto agent = models::agent_from_id(id)) names << agent_name(*agent);
      if (agents.empty()) {
        return base + ", but there are no Claude Code or Codex sessions on " + host +
               ". If you expected some, check the user name.";
      }
      // The locale supplies the commas and the joining word, so two names need no special case.
      return base + ". Found " + locale.createSeparatedList(names) + " sessions.";
    }
    case Outcome::unreachable:
      return "Couldn't reach " + host +
             ". Check the address, and that the computer is on and runs an SSH server such as OpenSSH.";
    case Outcome::needs_key:
      return host + " didn't accept this computer's SSH key. Enter your password for it once, and " + app() +
             " will set up key login, so it's never needed again.";
    case Outcome::host_key_changed:
      return host +
             "'s identity has changed since this computer last connected. That's expected if it was "
             "reinstalled or replaced. If it wasn't, don't continue: someone could be intercepting the "
             "connection.";
    case Outcome::wrong_password:
      return "That password didn't work. Try again.";
    // The host is named twice because the user has to edit a file on that computer, not on this
    // one.
    case Outcome::passwords_off:
      return host +
             " doesn't accept passwords, so this computer's key needs adding another way. Add this line to "
             "~/.ssh/authorized_keys on " +
             host + ":";
  }
  return {};
}

}  // namespace kirova::app::hosts
