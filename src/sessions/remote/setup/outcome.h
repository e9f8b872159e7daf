// What trying a host or setting up key login ended in, as the host editor shows it, and how a run that
// didn't reach its success marker is read from ssh's standard error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sessions/remote/setup/run.h"

namespace kirova::sessions::remote {

enum class HostCheckOutcome { Connected, Unreachable, NeedsKey, HostKeyChanged, WrongPassword, PasswordsOff };

struct HostCheck {
  HostCheckOutcome outcome = HostCheckOutcome::Unreachable;
  std::optional<std::string> message = std::nullopt;  // what ssh said; absent when connected
  std::optional<std::string> user = std::nullopt;     // the login's user name, when connected
  std::vector<std::string> agents = {};  // agents with a sessions folder on the host, when connected
  bool operator==(const HostCheck&) const = default;
};

namespace setup {

// For a run without the caller's marker: never Connected, always a message. `key_login` is true for the
// password login of the key set-up, false for a host check.
HostCheck classify(const SshRun& run, bool key_login);

// Whether a line of the text (split at "\n", a "\r" before it dropped) equals `marker` exactly.
bool has_line(std::string_view text, std::string_view marker);

}  // namespace setup

}  // namespace kirova::sessions::remote
