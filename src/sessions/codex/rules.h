// Codex's command rules: "<home>/.codex/rules/*.rules" holds lines such as
// `prefix_rule(pattern=["touch", "out.txt"], decision="allow")`, which the CLI writes when the person answers
// "don't ask again"; a command a rule allows runs without a prompt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/state.h"

namespace kirova::codex {

struct PrefixRule {
  enum class Decision : std::uint8_t { allow, prompt, forbidden };
  // Each position holds the words it accepts (one, or the alternatives of a nested list).
  std::vector<std::vector<std::string>> pattern;
  Decision decision = Decision::allow;
};

// The prefix rules of one file's text; lines of another shape, or with a decision this reader doesn't know,
// are left out.
std::vector<PrefixRule> parse_rules(std::string_view text);
// The rules of every "*.rules" file in `folder`; none when it can't be read.
std::vector<PrefixRule> read_rules(const std::filesystem::path& folder);

// The words of a simple shell command; nullopt for a pipeline, a list, a redirection or a substitution,
// which the CLI checks part by part.
std::optional<std::vector<std::string>> command_words(std::string_view command);

// Whether the command runs without asking: a rule allows it and none that matches asks or forbids.
bool allowed(const std::vector<PrefixRule>& rules, const std::vector<std::string>& words);

// Whether a Codex session waits on the person over a simple command, which a saved rule may let run.
bool asks_over_command(const sessions::SessionState& state);
// Such a session's command runs when a rule allows it: the phase becomes a running call.
void run_if_allowed(sessions::SessionState& state, const std::vector<PrefixRule>& rules);

}  // namespace kirova::codex
