// A small reader of the one rule shape the CLI writes, and the prefix match it applies.
#include "sessions/codex/rules.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "base/file.h"
#include "sessions/codex/codex.h"

namespace kirova::codex {
namespace {

// A cursor over a rule's text that reads Starlark's string and list literals.
struct Cursor {
  // A view, not a copy: the text must outlive the cursor.
  std::string_view text;
  std::size_t at = 0;

  void skip_space() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
      ++at;
  }
  // Consumes c only on a match, though the space before it is passed either way. After a success,
  // text[at - 1] is c, which the list and argument loops rely on.
  bool take(char c) {
    skip_space();
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  }
  std::optional<std::string> string() {
    skip_space();
    if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return std::nullopt;
    const char quote = text[at++];
    std::string out;
    while (at < text.size() && text[at] != quote) {
      char c = text[at++];
      if (c == '\\' && at < text.size()) {
        c = text[at++];
        // \n and \t are translated; after a backslash any other character stands for itself, so \"
        // adds a quote without ending the string.
        if (c == 'n') c = '\n';
        if (c == 't') c = '\t';
      }
      out += c;
    }
    // The text ran out before the closing quote.
    if (at >= text.size()) return std::nullopt;
    ++at;
    return out;
  }
  // A list of strings.
  std::optional<std::vector<std::string>> words() {
    if (!take('[')) return std::nullopt;
    std::vector<std::string> out;
    while (!take(']')) {
      auto word = string();
      if (!word) return std::nullopt;
      out.push_back(std::move(*word));
      // A comma or the closing bracket must follow each word. After a comma the loop head tries
      // the bracket again, so a trailing comma as in ["a", "b",] is accepted.
      if (!take(',') && !take(']')) return std::nullopt;
      // Tells which of the two was taken; a bracket already consumed must not be looked for again.
      if (text[at - 1] == ']') break;
    }
    return out;
  }
  // A pattern: a list whose members are words or lists of alternative words.
  std::optional<std::vector<std::vector<std::string>>> pattern() {
    // ["git", ["add", "rm"]] becomes {{"git"}, {"add", "rm"}}: a plain word is stored as a list of
    // one, so matches treats both kinds alike.
    if (!take('[')) return std::nullopt;
    std::vector<std::vector<std::string>> out;
    while (!take(']')) {
      skip_space();
      if (at < text.size() && text[at] == '[') {
        auto alternatives = words();
        // A position with no alternatives could match no word, so the pattern is refused.
        if (!alternatives || alternatives->empty()) return std::nullopt;
        out.push_back(std::move(*alternatives));
      } else {
        auto word = string();
        if (!word) return std::nullopt;
        out.push_back({std::move(*word)});
      }
      if (!take(',') && !take(']')) return std::nullopt;
      if (text[at - 1] == ']') break;
    }
    return out;
  }
  // A keyword's name, up to its '='.
  std::optional<std::string> keyword() {
    skip_space();
    const std::size_t start = at;
    while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_')) ++at;
    const std::size_t end = at;
    // take skips space before the '=', so the name is cut at end, which was noted beforehand.
    if (end == start || !take('=')) return std::nullopt;
    return std::string(text.substr(start, end - start));
  }
  // Passes over a value of a keyword this reader doesn't use: a string or a (nested) list of them.
  bool skip_value() {
    skip_space();
    // pattern covers both flat lists and lists one level deeper. A value of another kind, such as
    // a number, fails and makes parse_rule drop the whole rule.
    if (at < text.size() && text[at] == '[') return pattern().has_value();
    return string().has_value();
  }
};

// Expects the cursor just past the opening parenthesis and reads keywords in any order. A rule
// that names no decision keeps the default, allow.
std::optional<PrefixRule> parse_rule(Cursor& cursor) {
  PrefixRule rule;
  bool has_pattern = false;
  while (!cursor.take(')')) {
    auto name = cursor.keyword();
    if (!name) return std::nullopt;
    if (*name == "pattern") {
      auto pattern = cursor.pattern();
      // An empty pattern would be a prefix of every command.
      if (!pattern || pattern->empty()) return std::nullopt;
      rule.pattern = std::move(*pattern);
      has_pattern = true;
    } else if (*name == "decision") {
      auto decision = cursor.string();
      if (!decision) return std::nullopt;
      if (*decision == "allow") {
        rule.decision = PrefixRule::Decision::allow;
      } else if (*decision == "prompt") {
        rule.decision = PrefixRule::Decision::prompt;
      } else if (*decision == "forbidden") {
        rule.decision = PrefixRule::Decision::forbidden;
      } else {
        // An unknown decision drops the rule, since keeping it would leave the default allow in
        // place.
        return std::nullopt;
      }
    } else if (!cursor.skip_value()) {
      return std::nullopt;
    }
    if (!cursor.take(',') && !cursor.take(')')) return std::nullopt;
    if (cursor.text[cursor.at - 1] == ')') break;
  }
  if (!has_pattern) return std::nullopt;
  return rule;
}

bool matches(const PrefixRule& rule, const std::vector<std::string>& words) {
  // The command may be longer than the pattern but not shorter, which also keeps words[i] in
  // range. {{"touch"}, {"a"}} matches "touch a b" but not "touch".
  if (words.size() < rule.pattern.size()) return false;
  for (std::size_t i = 0; i < rule.pattern.size(); ++i) {
    if (std::ranges::find(rule.pattern[i], words[i]) == rule.pattern[i].end()) return false;
  }
  return true;
}

}  // namespace

std::vector<PrefixRule> parse_rules(std::string_view text) {
  std::vector<PrefixRule> rules;
  constexpr std::string_view call = "prefix_rule(";
  for (std::size_t at = text.find(call); at != std::string_view::npos; at = text.find(call, at + 1)) {
    // Only a call at the start of a line: a comment or a string naming one is not a rule.
    std::size_t line_start = text.rfind('\n', at == 0 ? 0 : at - 1);
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    if (text.substr(line_start, at - line_start).find_first_not_of(" \t") != std::string_view::npos) continue;
    Cursor cursor{text, at + call.size()};
    // A malformed rule is dropped alone; the search goes on from the next occurrence of the call.
    if (auto rule = parse_rule(cursor)) rules.push_back(std::move(*rule));
  }
  return rules;
}

std::vector<PrefixRule> read_rules(const std::filesystem::path& folder) {
  std::vector<PrefixRule> rules;
  std::error_code error;
  std::vector<std::filesystem::path> files;
  // With the error code, a folder that can't be opened gives an empty range instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".rules") files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting gives the same rule order on each read.
  std::ranges::sort(files);
  for (const auto& file : files) {
    // A file that can't be read (gone, a pipe) holds no rules.
    auto some = parse_rules(base::read_file(file).value_or(""));
    std::ranges::move(some, std::back_inserter(rules));
  }
  return rules;
}

std::optional<std::vector<std::string>> command_words(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word being empty, so that '' still counts as an argument: "touch ''" gives two
  // words, the second empty.
  bool in_word = false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else if (c == '\'') {
      const std::size_t end = command.find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      // Quoted text joins the word in progress: a'b c'd becomes the single word "ab cd".
      word += command.substr(i + 1, end - i - 1);
      in_word = true;
      // Stops on the closing quote; the loop's own increment passes it.
      i = end;
    } else if (c == '"') {
      in_word = true;
      for (++i; i < command.size() && command[i] != '"'; ++i) {
        // The shell expands these inside double quotes too, so the final words can't be known from
        // the text.
        if (command[i] == '$' || command[i] == '`') return std::nullopt;
        if (command[i] == '\\' && i + 1 < command.size()) ++i;
        word += command[i];
      }
      if (i >= command.size()) return std::nullopt;
    } else if (c == '\\') {
      if (i + 1 >= command.size()) return std::nullopt;
      word += command[++i];
      in_word = true;
    } else if (std::string_view(";&|<>()$`*?[]{}~#").find(c) != std::string_view::npos) {
      // Unquoted, these can join commands, redirect, expand or start a comment, so the whole
      // command is given up rather than split wrongly.
      return std::nullopt;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  if (words.empty()) return std::nullopt;
  return words;
}

bool allowed(const std::vector<PrefixRule>& rules, const std::vector<std::string>& words) {
  bool allow = false;
  for (const PrefixRule& rule : rules) {
    if (!matches(rule, words)) continue;
    // One matching prompt or forbidden rule settles it, whatever allow rules came before or
    // follow, so the order of the rules doesn't affect the answer. With no match at all the result
    // is false.
    if (rule.decision != PrefixRule::Decision::allow) return false;
    allow = true;
  }
  return allow;
}

bool asks_over_command(const sessions::SessionState& state) {
  // Comparing addresses works because adapter() returns the same static object on each call. The
  // word list is empty when command_of could not reduce the call to simple words, and such a call
  // stays with the person.
  return state.agent == &adapter() && state.phase == sessions::SessionPhase::approval_asked &&
         !state.asked_command.empty();
}

void run_if_allowed(sessions::SessionState& state, const std::vector<PrefixRule>& rules) {
  // The old phase_time is passed on, so the change of phase carries the time of the call and not
  // of this check.
  if (asks_over_command(state) && allowed(rules, state.asked_command))
    state.set_phase(sessions::SessionPhase::tool_running, state.phase_time);
}

}  // namespace kirova::codex
