// Reading Claude Code records: prompts, tool calls and their results, turn ends, titles, costs and tokens.
#include "sessions/claude_code.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "sessions/record_time.h"
#include "sessions/tool_line.h"

namespace kirova::sessions {
namespace {

constexpr std::string_view INTERRUPTED = "[Request interrupted";

bool interrupted(std::string_view text) { return text.size() > 19 && text.starts_with(INTERRUPTED); }

bool is_true(const nlohmann::json& record, std::string_view key) {
  const nlohmann::json* value = member(record, key);
  return value && value->is_boolean() && value->get<bool>();
}

bool has_type(const nlohmann::json& item, std::string_view type) {
  const std::string* text = string_member(item, "type");
  return text && *text == type;
}

// Tools Claude Code runs without asking: however long one runs, nobody is being waited for.
bool never_asks(std::string_view tool) {
  static constexpr std::string_view tools[] = {
      "Read",       "Glob",     "Grep",    "LS",         "NotebookRead", "TodoRead",
      "TodoWrite",  "Task",     "Agent",   "TaskOutput", "BashOutput",   "TaskCreate",
      "TaskUpdate", "TaskList", "TaskGet", "ToolSearch",
  };
  return std::ranges::find(tools, tool) != std::end(tools);
}

// How much a pending call keeps the person needed: a question, then a call that may ask, then one that
// never does.
int waits_on_person(SessionPhase phase) {
  switch (phase) {
    case SessionPhase::asked_user:
      return 3;
    case SessionPhase::tool_pending:
      return 2;
    case SessionPhase::tool_running:
      return 1;
    default:
      return 0;
  }
}

const nlohmann::json& message_of(const nlohmann::json& record) {
  static const nlohmann::json empty = nlohmann::json::object();
  const nlohmann::json* message = member(record, "message");
  return message ? *message : empty;
}

void user(SessionState& state, const nlohmann::json& record) {
  const double t = record_time(record);
  const nlohmann::json* content = member(message_of(record), "content");
  if (!content) return;
  const bool meta = is_true(record, "isMeta");
  if (content->is_array()) {
    for (const nlohmann::json& item : *content) {
      if (has_type(item, "tool_result")) return state.set_phase(SessionPhase::tool_output, t);
    }
    for (const nlohmann::json& item : *content) {
      const std::string* text = has_type(item, "text") ? string_member(item, "text") : nullptr;
      if (text && interrupted(*text)) return state.set_phase(SessionPhase::turn_finished, t);
    }
    if (meta) return;
    for (const nlohmann::json& item : *content) {
      const std::string* text = has_type(item, "text") ? string_member(item, "text") : nullptr;
      if (text && (text->empty() || !text->starts_with('<'))) {
        push_user_line(state, *text, t);
        return;
      }
    }
    for (const nlohmann::json& item : *content) {
      if (has_type(item, "image")) {
        push_user_line(state, "", t);
        return;
      }
    }
  } else if (content->is_string()) {
    const std::string& text = content->get_ref<const std::string&>();
    if (interrupted(text)) return state.set_phase(SessionPhase::turn_finished, t);
    if (meta || (!text.empty() && text.starts_with('<'))) return;
    push_user_line(state, text, t);
  }
}

void assistant(SessionState& state, const nlohmann::json& record) {
  const double t = record_time(record);
  const nlohmann::json& message = message_of(record);
  const std::string* id = string_member(message, "id");
  const nlohmann::json* usage = member(message, "usage");
  const nlohmann::json* tokens = usage ? member(*usage, "output_tokens") : nullptr;
  if (tokens && tokens->is_number_unsigned()) {
    std::uint64_t& counted = state.message_tokens[id ? *id : std::string()];
    const std::uint64_t given = tokens->get<std::uint64_t>();
    if (given > counted) {
      state.out_tokens += given - counted;
      counted = given;
    }
  }
  bool text = false;
  bool tools = false;
  if (const nlohmann::json* content = member(message, "content"); content && content->is_array()) {
    static const nlohmann::json no_input = nlohmann::json::object();
    for (const nlohmann::json& item : *content) {
      if (has_type(item, "text")) text = true;
      if (!has_type(item, "tool_use")) continue;
      tools = true;
      const std::string* name = string_member(item, "name");
      const std::string_view tool = name ? std::string_view(*name) : std::string_view();
      const SessionPhase call = tool == "ExitPlanMode" || tool == "AskUserQuestion" ? SessionPhase::asked_user
                                : never_asks(tool) ? SessionPhase::tool_running
                                                   : SessionPhase::tool_pending;
      // Calls of one message run together: the one that waits most on the person decides.
      const bool same_message = id && *id == state.pending_message;
      if (!same_message || waits_on_person(call) >= waits_on_person(state.phase)) state.set_phase(call, t);
      state.pending_message = id ? *id : std::string();
      const nlohmann::json* input = member(item, "input");
      state.push_log(claude_tool_line(tool, input ? *input : no_input));
    }
  }
  const std::string* stop = string_member(message, "stop_reason");
  // An API error is written as an assistant message of the CLI's own: the turn is over, the prompt free.
  if ((stop && *stop == "end_turn") || is_true(record, "isApiErrorMessage")) {
    state.set_phase(SessionPhase::turn_finished, t);
  } else if (!stop && text && !tools) {
    state.set_phase(SessionPhase::answered, t);
  }
}

// The CLI's own records: "turn_duration" closes an interactive turn, unless background agents still run.
void system(SessionState& state, const nlohmann::json& record) {
  if (is_true(record, "isSidechain")) return;
  const std::string* subtype = string_member(record, "subtype");
  if (!subtype || *subtype != "turn_duration") return;
  const nlohmann::json* pending = member(record, "pendingBackgroundAgentCount");
  const bool background = pending && pending->is_number() && pending->get<double>() > 0;
  state.set_phase(background ? SessionPhase::tool_running : SessionPhase::turn_finished, record_time(record));
}

void cost(SessionState& state, const nlohmann::json& record) {
  const nlohmann::json* total = member(record, "totalCostUSD");
  if (!total) return;
  // A cost that is not finite (an overflowing literal, "inf", "NaN") counts as not reported.
  if (total->is_number()) {
    const double value = total->get<double>();
    if (std::isfinite(value)) state.cost_usd = value;
  } else if (total->is_string()) {
    const std::string& text = total->get_ref<const std::string&>();
    double value = 0;
    const char* begin = text.data() + (text.starts_with('+') ? 1 : 0);
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size() && begin != end && std::isfinite(value)) {
      state.cost_usd = value;
    }
  }
}

class ClaudeCodeAdapter final : public AgentAdapter {
 public:
  std::string_view id() const override { return "claude_code"; }
  std::string_view name() const override { return "Claude Code"; }
  std::filesystem::path folder() const override { return ".claude/projects"; }
  std::optional<std::uint32_t> depth() const override { return 2; }
  bool dated() const override { return false; }
  bool keep_folder(const std::filesystem::path&, double) const override { return true; }
  void parse(SessionState& state, const nlohmann::json& record) const override {
    parse_claude_code(state, record);
  }
};

}  // namespace

const AgentAdapter& claude_code_adapter() {
  static const ClaudeCodeAdapter adapter;
  return adapter;
}

void parse_claude_code(SessionState& state, const nlohmann::json& record) {
  if (const std::string* cwd = string_member(record, "cwd")) state.set_project(*cwd);
  // "HEAD" is what the CLI writes outside a repository (and on a detached head): no branch to show.
  if (const std::string* branch = string_member(record, "gitBranch");
      branch && !branch->empty() && *branch != "HEAD") {
    state.branch = *branch;
  }
  const std::string* type = string_member(record, "type");
  if (!type) return;
  if (*type == "user" || *type == "assistant") {
    // A sub-agent's side chain: it tells a sub-agent's own transcript apart, and changes nothing.
    if (is_true(record, "isSidechain")) {
      state.side_chain = true;
      return;
    }
    state.main_chain = true;
    if (*type == "user") {
      user(state, record);
    } else {
      assistant(state, record);
    }
  } else if (*type == "system") {
    system(state, record);
  } else if (*type == "ai-title") {
    const std::string* title = string_member(record, "aiTitle");
    state.title = title ? *title : std::string();
  } else if (*type == "cost-state") {
    cost(state, record);
  }
}

}  // namespace kirova::sessions
