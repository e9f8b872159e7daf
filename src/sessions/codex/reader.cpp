// Applying Codex transcript records to a session's state.
#include <string>

#include "sessions/codex/codex.h"
#include "sessions/codex/rules.h"
#include "sessions/record_time.h"
#include "sessions/tool_line.h"

namespace kirova::codex {

using sessions::member;
using sessions::SessionPhase;
using sessions::string_member;

bool first_prompt_source(sessions::SessionState& state, std::string_view source) {
  const std::string_view other = source == "user_message" ? "item" : "user_message";
  if (state.seen.contains("prompts:" + std::string(other))) return false;
  state.seen.insert("prompts:" + std::string(source));
  return true;
}

void user_prompt(sessions::SessionState& state, std::string_view prompt, double time) {
  std::optional<std::string> line = sessions::push_user_line(state, prompt, time);
  if (line && state.title.empty()) state.title = std::move(*line);
}

namespace {

// Marks a session whose version writes where turns start and end.
constexpr std::string_view TURN_EVENTS = "turn-events";
// Followed by the approval policy the latest turn context names.
constexpr std::string_view APPROVAL = "approval:";

const nlohmann::json& empty_object() {
  static const nlohmann::json empty = nlohmann::json::object();
  return empty;
}

std::string_view text_or_empty(const std::string* text) {
  return text ? std::string_view(*text) : std::string_view();
}

// What a call waits on, by the approval policy the session's turn context names: with "never" nothing asks;
// with "on-request" a command in the sandbox runs without the person, and one the model asks to run outside
// it is put to the person at once (the CLI writes the call as its prompt opens). Other policies, and sessions
// that name none, keep the wait rule.
SessionPhase call_phase(const sessions::SessionState& state, std::string_view name,
                        const nlohmann::json& payload) {
  if (name == "request_user_input") return SessionPhase::asked_user;
  if (name == "write_stdin" || name == "update_plan" || name == "view_image")
    return SessionPhase::tool_running;
  if (state.seen.contains(std::string(APPROVAL) + "never")) return SessionPhase::tool_running;
  if (!state.seen.contains(std::string(APPROVAL) + "on-request")) return SessionPhase::tool_pending;
  if (name != "exec_command" && name != "shell" && name != "shell_command") return SessionPhase::tool_pending;
  const std::string* arguments = string_member(payload, "arguments");
  if (!arguments) return SessionPhase::tool_running;
  const nlohmann::json parsed = nlohmann::json::parse(*arguments, nullptr, false);
  const std::string* permissions =
      parsed.is_object() ? string_member(parsed, "sandbox_permissions") : nullptr;
  return permissions && *permissions == "require_escalated" ? SessionPhase::approval_asked
                                                            : SessionPhase::tool_running;
}

// The words of a command call: `exec_command`'s shell text, or `shell`'s argument list, whose "bash -lc"
// script is read as the command; none when it isn't a simple command.
std::vector<std::string> command_of(const nlohmann::json& payload) {
  const std::string* arguments = string_member(payload, "arguments");
  if (!arguments) return {};
  const nlohmann::json parsed = nlohmann::json::parse(*arguments, nullptr, false);
  if (!parsed.is_object()) return {};
  if (const std::string* cmd = string_member(parsed, "cmd"))
    return command_words(*cmd).value_or(std::vector<std::string>());
  const nlohmann::json* command = member(parsed, "command");
  if (!command) return {};
  if (command->is_string())
    return command_words(command->get<std::string>()).value_or(std::vector<std::string>());
  if (!command->is_array()) return {};
  std::vector<std::string> words;
  for (const nlohmann::json& word : *command) {
    if (!word.is_string()) return {};
    words.push_back(word.get<std::string>());
  }
  const bool script = words.size() == 3 && (words[0] == "bash" || words[0] == "sh" || words[0] == "zsh") &&
                      (words[1] == "-lc" || words[1] == "-c");
  return script ? command_words(words[2]).value_or(std::vector<std::string>()) : words;
}

void response_item(sessions::SessionState& state, std::string_view kind, const nlohmann::json& payload,
                   double t) {
  if (kind == "function_call" || kind == "custom_tool_call") {
    const std::string_view name = text_or_empty(string_member(payload, "name"));
    state.set_phase(call_phase(state, name, payload), t);
    state.asked_command.clear();
    if (state.phase == SessionPhase::approval_asked) state.asked_command = command_of(payload);
    if (std::optional<std::string> line = sessions::tool_line(name, payload))
      state.push_log(std::move(*line));
  } else if (kind == "function_call_output" || kind == "custom_tool_call_output") {
    state.set_phase(SessionPhase::tool_output, t);
  } else if (kind == "message" && text_or_empty(string_member(payload, "role")) == "assistant" &&
             !state.seen.contains(TURN_EVENTS)) {
    // Versions before the turn events end a turn with the agent's message, no call pending after it.
    state.set_phase(SessionPhase::answered, t);
  }
}

void event(sessions::SessionState& state, std::string_view kind, const nlohmann::json& payload, double t) {
  if (kind == "token_count") {
    const nlohmann::json* info = member(payload, "info");
    const nlohmann::json* total = info ? member(*info, "total_token_usage") : nullptr;
    const nlohmann::json* tokens = total ? member(*total, "output_tokens") : nullptr;
    if (tokens && tokens->is_number_unsigned()) state.out_tokens = tokens->get<std::uint64_t>();
  } else if (kind == "user_message") {
    if (first_prompt_source(state, "user_message")) {
      user_prompt(state, text_or_empty(string_member(payload, "message")), t);
    }
  } else if (kind == "item_completed") {
    const nlohmann::json* item = member(payload, "item");
    if (!item || text_or_empty(string_member(*item, "type")) != "UserMessage") return;
    if (!first_prompt_source(state, "item")) return;
    std::string prompt;
    bool first = true;
    if (const nlohmann::json* content = member(*item, "content"); content && content->is_array()) {
      for (const nlohmann::json& part : *content) {
        const std::string* text = string_member(part, "text");
        if (!text) continue;
        if (!first) prompt += '\n';
        prompt += *text;
        first = false;
      }
    }
    user_prompt(state, prompt, t);
  } else if (kind == "task_started" || kind == "turn_started") {
    state.seen.insert(std::string(TURN_EVENTS));
    state.set_phase(SessionPhase::turn_started, t);
  } else if (kind == "task_complete" || kind == "turn_complete" || kind == "turn_aborted") {
    state.seen.insert(std::string(TURN_EVENTS));
    state.set_phase(SessionPhase::turn_finished, t);
  }
}

}  // namespace

void parse(sessions::SessionState& state, const nlohmann::json& record) {
  const double t = sessions::record_time(record);
  const std::string_view type = text_or_empty(string_member(record, "type"));
  const nlohmann::json* found = member(record, "payload");
  const nlohmann::json& payload = found ? *found : empty_object();
  const std::string_view kind = text_or_empty(string_member(payload, "type"));
  if (type == "response_item") {
    response_item(state, kind, payload, t);
  } else if (type == "session_meta") {
    if (const std::string* cwd = string_member(payload, "cwd")) state.set_project(*cwd);
    if (const nlohmann::json* git = member(payload, "git")) {
      if (const std::string* branch = string_member(*git, "branch")) state.branch = *branch;
    }
  } else if (type == "turn_context") {
    if (const std::string* cwd = string_member(payload, "cwd")) state.set_project(*cwd);
    if (const std::string* policy = string_member(payload, "approval_policy")) {
      std::erase_if(state.seen, [](const std::string& key) { return key.starts_with(APPROVAL); });
      state.seen.insert(std::string(APPROVAL) + *policy);
    }
  } else if (type == "event_msg") {
    event(state, kind, payload, t);
  }
}

}  // namespace kirova::codex
