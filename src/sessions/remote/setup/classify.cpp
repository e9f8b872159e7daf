// Reading a failed ssh run: the first thing ssh said is the message, and a few phrases of its standard
// error, checked in a fixed order, say whether the host wants a key, a password, or a fresh host key.
#include <string_view>

#include <fmt/format.h>

#include "sessions/remote/setup/outcome.h"
#include "sessions/text.h"

namespace kirova::sessions::remote::setup {

namespace {

constexpr std::string_view DENIED = "Permission denied (";

std::string message_of(const SshRun& run) {
  for (std::string_view line : split_lines(run.err)) {
    const std::string_view trimmed = trim_unicode_space(line);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  if (run.code) return fmt::format("ssh exited with status {}", *run.code);
  return "the connection closed";
}

std::optional<std::string_view> denied_line(std::string_view err) {
  for (std::string_view line : split_lines(err))
    if (line.find(DENIED) != std::string_view::npos) return line;
  return std::nullopt;
}

// The login methods listed after "Permission denied (": a password one means the password was turned down.
HostCheckOutcome method_rule(std::string_view line) {
  std::string_view methods = line.substr(line.find(DENIED) + DENIED.size());
  methods = methods.substr(0, methods.find(')'));
  while (!methods.empty()) {
    const std::size_t comma = methods.find(',');
    const std::string_view piece = trim_unicode_space(methods.substr(0, comma));
    if (piece == "password" || piece == "keyboard-interactive") return HostCheckOutcome::WrongPassword;
    if (comma == std::string_view::npos) break;
    methods.remove_prefix(comma + 1);
  }
  return HostCheckOutcome::PasswordsOff;
}

HostCheckOutcome outcome_of(std::string_view err, bool key_login) {
  const auto has = [&](std::string_view phrase) { return err.find(phrase) != std::string_view::npos; };
  if (has("REMOTE HOST IDENTIFICATION HAS CHANGED")) return HostCheckOutcome::HostKeyChanged;
  if (has("Host key for") && has("has changed")) return HostCheckOutcome::HostKeyChanged;
  if (const auto line = denied_line(err)) return key_login ? method_rule(*line) : HostCheckOutcome::NeedsKey;
  if (has("Too many authentication failures") || has("No more authentication methods"))
    return key_login ? HostCheckOutcome::PasswordsOff : HostCheckOutcome::NeedsKey;
  return HostCheckOutcome::Unreachable;
}

}  // namespace

bool has_line(std::string_view text, std::string_view marker) {
  for (std::string_view line : split_lines(text))
    if (line == marker) return true;
  return false;
}

HostCheck classify(const SshRun& run, bool key_login) {
  if (run.timed_out)
    return {.outcome = HostCheckOutcome::Unreachable,
            .message = fmt::format("no answer in {} seconds", DEADLINE_SECONDS)};
  return {.outcome = outcome_of(run.err, key_login), .message = message_of(run)};
}

}  // namespace kirova::sessions::remote::setup
