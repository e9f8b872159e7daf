// Claude Code and Codex records applied to a session's state, and the tool-call one-liners.
#include <gtest/gtest.h>

#include "sessions/claude_code.h"
#include "sessions/codex/codex.h"
#include "sessions/codex/rules.h"
#include "sessions/lines.h"
#include "sessions/record_depth.h"
#include "sessions/record_time.h"
#include "sessions/tool_line.h"

namespace kirova::sessions {
namespace {

using nlohmann::json;

// Feeds transcript records in the shapes of Claude Code and Codex to their parsers and checks the
// session state that results. A record passes through an adapter's parse function into a
// SessionState, which gathers phase, log, title, tokens, branch and cost; view_at then turns that
// state and a moment in time into a status and label. Order matters, since later records build on
// what earlier ones left, so independent cases start from a fresh state. The remaining tests check
// helpers on their own: tool-call one-liners, command rules and the choice of dated folders.
constexpr const char* TIME = "2024-02-29T12:30:15.5Z";
// The same instant as TIME in seconds since the epoch, so a phase time can be compared exactly.
constexpr double AT = 1709209815.5;

// Applies JSON Lines text, one record per line, the way a transcript is read.
template <typename Parse>
void apply(SessionState& state, std::string_view lines, Parse parse) {
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    // The last line needs no line feed here, unlike in the file reader, which would hold it back
    // as unfinished.
    if (end == std::string_view::npos) end = lines.size();
    const std::string_view line = lines.substr(start, end - start);
    // Going through deliver_line rather than parsing directly gives the records the reader's own
    // treatment. The empty first line of the raw strings below also passes through here and adds
    // nothing to the state.
    deliver_line(line, [&](const json& record) { parse(state, record); });
    // When no line feed was left this goes one past the end, which ends the loop.
    start = end + 1;
  }
}

void claude(SessionState& state, std::string_view lines) { apply(state, lines, parse_claude_code); }
void codex_lines(SessionState& state, std::string_view lines) { apply(state, lines, codex::parse); }

// The extra braces around the text block make content an array holding one object, the block form
// of a prompt, as opposed to the plain string form tested separately.
json user_text(std::string text, bool meta = false) {
  return {{"type", "user"},
          {"timestamp", TIME},
          {"isMeta", meta},
          {"message", {{"role", "user"}, {"content", {{{"type", "text"}, {"text", text}}}}}}};
}

TEST(ClaudeCodeRecords, UserRecordsSetThePhaseAndLogPrompts) {
  struct Case {
    const char* name;
    json record;
    SessionPhase phase;
    // The whole log expected afterwards, so an unwanted line fails the case as much as a missing
    // one.
    std::vector<std::string> log;
  };
  // The tool result decides even though a text block comes first: the phase becomes tool_output
  // and the text is not logged as a prompt.
  const json tool_result = {
      {"type", "user"},
      {"timestamp", TIME},
      {"message",
       {{"content", {{{"type", "text"}, {"text", "look"}}, {{"type", "tool_result"}, {"content", "ok"}}}}}}};
  // The image alone starts the turn. The text beside it begins with an angle bracket, like a
  // command wrapper, so it adds no log line.
  const json image = {{"type", "user"},
                      {"timestamp", TIME},
                      {"message", {{"content", {{{"type", "image"}}, {{"type", "text"}, {"text", "<x>"}}}}}}};
  // A logged prompt loses its leading blanks and everything after its first line, so "  fix
  // tests\nplease" shows as "› fix tests". The 19-byte case shows that a cut-off interruption
  // marker counts as an ordinary prompt.
  const Case cases[] = {
      {"a typed prompt", user_text("  fix tests\nplease"), SessionPhase::turn_started, {"› fix tests"}},
      {"a string prompt",
       {{"type", "user"}, {"timestamp", TIME}, {"message", {{"content", "hello"}}}},
       SessionPhase::turn_started,
       {"› hello"}},
      {"a tool result beside text", tool_result, SessionPhase::tool_output, {}},
      {"an interruption", user_text("[Request interrupted by user]"), SessionPhase::turn_finished, {}},
      {"only 19 bytes of the interruption",
       user_text("[Request interrupte"),
       SessionPhase::turn_started,
       {"› [Request interrupte"}},
      {"a command wrapper", user_text("<command-name>/clear</command-name>"), SessionPhase::nothing, {}},
      {"a meta prompt", user_text("Caveat: hidden", true), SessionPhase::nothing, {}},
      {"an image only", image, SessionPhase::turn_started, {}},
      {"a sidechain prompt",
       {{"type", "user"}, {"isSidechain", true}, {"message", {{"content", "sub"}}}},
       SessionPhase::nothing,
       {}},
      {"content of another kind",
       {{"type", "user"}, {"message", {{"content", 5}}}},
       SessionPhase::nothing,
       {}},
  };
  for (const Case& c : cases) {
    SessionState state(claude_code_adapter());
    parse_claude_code(state, c.record);
    EXPECT_EQ(state.phase, c.phase) << c.name;
    EXPECT_EQ(state.log, c.log) << c.name;
    // Records that leave the phase alone have no phase time to compare, and some of them carry no
    // timestamp.
    if (c.phase != SessionPhase::nothing) {
      EXPECT_EQ(state.phase_time, AT) << c.name;
    }
  }
}

// Claude Code 2.x writes one message over several records, its count growing as it streams; and "HEAD"
// where the folder is no repository.
TEST(ClaudeCodeRecords, AMessageCountsItsLargestOutputAndHeadIsNoBranch) {
  SessionState state(claude_code_adapter());
  // The three records of msg_1 report 3, 3 and 278 tokens. Taking the largest gives 278, and msg_2
  // adds 12, for 290; summing every record would give 296.
  claude(state, R"(
{"type":"user","cwd":"/home/u/notes","gitBranch":"HEAD","message":{"content":"sum up"}}
{"type":"assistant","message":{"id":"msg_1","usage":{"output_tokens":3},"content":[{"type":"thinking","thinking":""}]}}
{"type":"assistant","message":{"id":"msg_1","usage":{"output_tokens":3},"content":[{"type":"text","text":"Here"}]}}
{"type":"assistant","message":{"id":"msg_1","usage":{"output_tokens":278},"content":[{"type":"tool_use","name":"Read","input":{"file_path":"/n/a.md"}}]}}
{"type":"assistant","message":{"id":"msg_2","usage":{"output_tokens":12},"content":[{"type":"text","text":"ok"}]}}
)");
  EXPECT_EQ(state.out_tokens, 290u);
  EXPECT_EQ(state.branch, "");
}

// Turn ends as each version family writes them, in fixtures of our own written record for record in those
// shapes (members the reader ignores left out); the card is read at a moment after the last record.
TEST(TranscriptShapes, EachVersionFamilyEndsItsTurnsAndWaitsWhereItWaits) {
  struct Case {
    const char* shape;
    // Which agent's parser and waiting rules apply to the lines.
    const AgentAdapter& adapter;
    const char* lines;
    // Seconds between AT and the moment the card is viewed. The records all carry that same time,
    // so this is how long the session has been quiet.
    double after;
    Status status;
    const char* label;
  };
  // The same last record can mean different things as time passes. A text answer without a stop
  // reason still shows thinking after 10 seconds and is done once ANSWER_SETTLE_SECONDS have gone
  // by, while an explicit end_turn is done after 5. A pending command needs the person at 30
  // seconds, whereas a sub-agent or search is still working at 300. For Codex the approval policy
  // decides, and a request to leave the sandbox needs the person after a single second.
  const Case cases[] = {
      {"Claude Code 1.0: every record's stop_reason is null, the answer ends in text", claude_code_adapter(),
       R"({"type":"user","timestamp":"2024-02-29T12:30:15.5Z","message":{"role":"user","content":"look"}}
{"type":"assistant","timestamp":"2024-02-29T12:30:15.5Z","message":{"id":"m1","content":[{"type":"tool_use","name":"Read","input":{"file_path":"/a"}}],"stop_reason":null}}
{"type":"user","timestamp":"2024-02-29T12:30:15.5Z","message":{"role":"user","content":[{"type":"tool_result","content":"x"}]}}
{"type":"assistant","timestamp":"2024-02-29T12:30:15.5Z","message":{"id":"m2","content":[{"type":"text","text":"It says x."}],"stop_reason":null}})",
       10, Status::working, "thinking"},
      {"Claude Code 1.0, the same a minute later", claude_code_adapter(),
       R"({"type":"user","timestamp":"2024-02-29T12:30:15.5Z","message":{"role":"user","content":"look"}}
{"type":"assistant","timestamp":"2024-02-29T12:30:15.5Z","message":{"id":"m2","content":[{"type":"text","text":"It says x."}],"stop_reason":null}})",
       ANSWER_SETTLE_SECONDS + 1, Status::done, "done"},
      {"Claude Code 2.0: one record per block, stop_reason null, text then a command", claude_code_adapter(),
       R"({"type":"user","timestamp":"2024-02-29T12:30:15.5Z","message":{"role":"user","content":"build"}}
{"type":"assistant","timestamp":"2024-02-29T12:30:15.5Z","message":{"id":"m1","content":[{"type":"text","text":"Building."}],"stop_reason":null}}
{"type":"assistant","timestamp":"2024-02-29T12:30:15.5Z","message":{"id":"m1","content":[{"type":"tool_use","name":"Bash","input":{"command":"make"}}],"stop_reason":null}})",
       30, Status::needs_you, "may need approval"},
      {"Claude Code 2.1: each block's record carries the message's stop_reason, then turn_duration",
       claude_code_adapter(),
       R"({"type":"user","timestamp":"2024-02-29T12:30:15.5Z","message":{"role":"user","content":"run it"}}
{"type":"assistant","timestamp":"2024-02-29T12:30:15.5Z","message":{"id":"m1","content":[{"type":"text","text":"Running it."}],"stop_reason":"tool_use"}}
{"type":"assistant","timestamp":"2024-02-29T12:30:15.5Z","message":{"id":"m1","content":[{"type":"tool_use","name":"Bash","input":{"command":"echo hi"}}],"stop_reason":"tool_use"}}
{"type":"user","timestamp":"2024-02-29T12:30:15.5Z","message":{"role":"user","content":[{"type":"tool_result","content":""}]}}
{"type":"assistant","timestamp":"2024-02-29T12:30:15.5Z","message":{"id":"m2","content":[{"type":"text","text":"Done."}],"stop_reason":"end_turn"}}
{"type":"system","subtype":"turn_duration","durationMs":396,"timestamp":"2024-02-29T12:30:15.5Z"})",
       5, Status::done, "done"},
      {"Claude Code 2.1: an API error is a message of the CLI's own", claude_code_adapter(),
       R"({"type":"user","timestamp":"2024-02-29T12:30:15.5Z","message":{"role":"user","content":"go"}}
{"type":"assistant","timestamp":"2024-02-29T12:30:15.5Z","isApiErrorMessage":true,"message":{"id":"e1","model":"<synthetic>","content":[{"type":"text","text":"API Error: 400"}],"stop_reason":"stop_sequence"}})",
       5, Status::done, "done"},
      {"Claude Code 2.1: the turn ends with a background agent still running", claude_code_adapter(),
       R"({"type":"user","timestamp":"2024-02-29T12:30:15.5Z","message":{"role":"user","content":"go"}}
{"type":"assistant","timestamp":"2024-02-29T12:30:15.5Z","message":{"id":"m1","content":[{"type":"text","text":"Started."}],"stop_reason":"end_turn"}}
{"type":"system","subtype":"turn_duration","pendingBackgroundAgentCount":1,"timestamp":"2024-02-29T12:30:15.5Z"})",
       300, Status::working, "working"},
      {"A sub-agent or a search running for minutes asks nobody", claude_code_adapter(),
       R"({"type":"assistant","timestamp":"2024-02-29T12:30:15.5Z","message":{"id":"m1","content":[{"type":"tool_use","name":"Task","input":{"description":"survey"}},{"type":"tool_use","name":"Grep","input":{"pattern":"x"}}],"stop_reason":"tool_use"}})",
       300, Status::working, "working"},
      {"Calls of one message, a command before a read: the command may still wait", claude_code_adapter(),
       R"({"type":"assistant","timestamp":"2024-02-29T12:30:15.5Z","message":{"id":"m1","content":[{"type":"tool_use","name":"Bash","input":{"command":"rm x"}}],"stop_reason":"tool_use"}}
{"type":"assistant","timestamp":"2024-02-29T12:30:15.5Z","message":{"id":"m1","content":[{"type":"tool_use","name":"Read","input":{"file_path":"/a"}}],"stop_reason":"tool_use"}})",
       30, Status::needs_you, "may need approval"},
      {"Codex before its turn events: the agent's message ends the turn", codex::adapter(),
       R"({"timestamp":"2024-02-29T12:30:15.5Z","type":"event_msg","payload":{"type":"user_message","message":"fix"}}
{"timestamp":"2024-02-29T12:30:15.5Z","type":"response_item","payload":{"type":"function_call","name":"shell","arguments":"{}"}}
{"timestamp":"2024-02-29T12:30:15.5Z","type":"response_item","payload":{"type":"function_call_output","output":"ok"}}
{"timestamp":"2024-02-29T12:30:15.5Z","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"Fixed."}]}})",
       ANSWER_SETTLE_SECONDS + 1, Status::done, "done"},
      {"Codex 0.177, approval on-request: a command in the sandbox asks nobody", codex::adapter(),
       R"({"timestamp":"2024-02-29T12:30:15.5Z","type":"turn_context","payload":{"cwd":"/w","approval_policy":"on-request"}}
{"timestamp":"2024-02-29T12:30:15.5Z","type":"response_item","payload":{"type":"function_call","name":"exec_command","arguments":"{\"cmd\":\"make\"}"}})",
       300, Status::working, "working"},
      {"Codex 0.177, approval on-request: a command asking to leave the sandbox is put to the person as it "
       "is written",
       codex::adapter(),
       R"({"timestamp":"2024-02-29T12:30:15.5Z","type":"turn_context","payload":{"cwd":"/w","approval_policy":"on-request"}}
{"timestamp":"2024-02-29T12:30:15.5Z","type":"response_item","payload":{"type":"function_call","name":"exec_command","arguments":"{\"cmd\":\"make\",\"sandbox_permissions\":\"require_escalated\"}"}})",
       1, Status::needs_you, "may need approval"},
      {"Codex 0.177, approval untrusted: any command may ask", codex::adapter(),
       R"({"timestamp":"2024-02-29T12:30:15.5Z","type":"turn_context","payload":{"cwd":"/w","approval_policy":"untrusted"}}
{"timestamp":"2024-02-29T12:30:15.5Z","type":"response_item","payload":{"type":"function_call","name":"exec_command","arguments":"{\"cmd\":\"make\"}"}})",
       30, Status::needs_you, "may need approval"},
      {"Codex, approval never: nothing asks", codex::adapter(),
       R"({"timestamp":"2024-02-29T12:30:15.5Z","type":"turn_context","payload":{"cwd":"/w","approval_policy":"never"}}
{"timestamp":"2024-02-29T12:30:15.5Z","type":"response_item","payload":{"type":"custom_tool_call","name":"apply_patch","input":"*** Begin Patch"}})",
       300, Status::working, "working"},
      {"Codex with turn events: a message mid-turn ends nothing", codex::adapter(),
       R"({"timestamp":"2024-02-29T12:30:15.5Z","type":"event_msg","payload":{"type":"task_started"}}
{"timestamp":"2024-02-29T12:30:15.5Z","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"Looking."}]}})",
       ANSWER_SETTLE_SECONDS + 1, Status::working, "thinking"},
  };
  for (const Case& c : cases) {
    SessionState state(c.adapter);
    // Goes through the adapter's own parse function, so one loop serves both agents.
    apply(state, c.lines, [&](SessionState& s, const json& record) { c.adapter.parse(s, record); });
    // Stands for the file's last modification. Setting it to the records' time keeps the file from
    // looking newer or older than its contents.
    state.file_time = AT;
    // The moment is passed in rather than taken from the clock, so the waiting times are tested
    // without waiting.
    const SessionView view = state.view_at(AT + c.after);
    EXPECT_EQ(view.status, c.status) << c.shape;
    EXPECT_EQ(view.label, c.label) << c.shape;
    EXPECT_TRUE(state.shows_card()) << c.shape;
  }
}

// Claude Code 2.0 kept each sub-agent's transcript as agent-<id>.jsonl beside the session's: side-chain
// records only. It is no session of its own; a session that also has side-chain records is one.
TEST(TranscriptShapes, ASideChainOnlyFileMakesNoCard) {
  SessionState agent(claude_code_adapter());
  // Both records are marked as side-chain and nothing else has been seen, which is what withholds
  // the card.
  claude(agent,
         R"({"type":"user","isSidechain":true,"agentId":"a1","message":{"role":"user","content":"survey"}}
{"type":"assistant","isSidechain":true,"agentId":"a1","message":{"id":"m1","content":[{"type":"text","text":"ok"}]}})");
  EXPECT_FALSE(agent.shows_card());
  SessionState session(claude_code_adapter());
  // The side-chain record comes first and the ordinary one second, so a card withheld at first has
  // to appear once the session's own record arrives.
  claude(session, R"({"type":"user","isSidechain":true,"message":{"role":"user","content":"survey"}}
{"type":"user","message":{"role":"user","content":"go on"}})");
  EXPECT_TRUE(session.shows_card());
  EXPECT_TRUE(SessionState(claude_code_adapter()).shows_card());  // a file with nothing in it yet
}

TEST(ClaudeCodeRecords, TranscriptFollowsTurnsCountsTokensOnceAndKeepsMetadata) {
  SessionState state(claude_code_adapter());
  // Covers side-chain metadata, a message repeated under one id, a negative token count, and a
  // title and cost in records of their own. The lines share one state, so each check below sees
  // the sum of them all.
  claude(state, R"(
{"type":"user","cwd":"/home/u/shop","gitBranch":"main","timestamp":"2024-02-29T12:30:15.5Z","message":{"content":"add search"}}
{"type":"assistant","isSidechain":true,"cwd":"/home/u/side","gitBranch":"side","message":{"id":"s","usage":{"output_tokens":999}}}
{"type":"assistant","gitBranch":"","message":{"id":"m1","usage":{"output_tokens":120},"content":[{"type":"text","text":"ok"}]}}
{"type":"assistant","message":{"id":"m1","usage":{"output_tokens":120},"content":[{"type":"tool_use","name":"Read","input":{"file_path":"/src/main.rs"}},{"type":"tool_use","name":"Grep","input":{"pattern":"fn","path":"/src/lib/"}}]}}
{"type":"assistant","message":{"id":"m2","usage":{"output_tokens":30},"content":[{"type":"tool_use","name":"AskUserQuestion","input":{}}]}}
{"type":"assistant","message":{"id":"m3","usage":{"output_tokens":-4}}}
{"type":"ai-title","aiTitle":"Search feature"}
{"type":"cost-state","totalCostUSD":"1.25"}
)");
  EXPECT_EQ(state.project, "side");  // a sidechain record's cwd and branch still apply
  EXPECT_EQ(state.branch, "side");   // and an empty branch keeps the known one
  // m1 counts its 120 once although it appears twice, and m2 adds 30. The side-chain's 999 and the
  // negative count of m3 are left out.
  EXPECT_EQ(state.out_tokens, 150u);
  // Set by AskUserQuestion in m2. The m3 record has no content, and the title and cost records
  // after it do not touch the phase.
  EXPECT_EQ(state.phase, SessionPhase::asked_user);
  // Tool calls are logged in the order of their blocks, two from the second m1 record. The
  // assistant's text "ok" leaves no line, and Grep shows the last part of its path in preference
  // to the pattern.
  EXPECT_EQ(state.log,
            (std::vector<std::string>{"› add search", "Read main.rs", "Grep lib", "AskUserQuestion"}));
  EXPECT_EQ(state.title, "Search feature");
  // The cost arrives as a string here and is still read as a number.
  EXPECT_EQ(state.cost_usd, 1.25);

  // Continues on the same state, so the values from above must either be replaced or survive these
  // records.
  claude(state, R"(
{"type":"assistant","timestamp":"1970-01-01T00:01:00Z","message":{"id":"m4","stop_reason":"end_turn","content":[{"type":"tool_use","name":"Bash","input":{}}]}}
{"type":"ai-title"}
{"type":"cost-state","totalCostUSD":true}
{"type":"cost-state","totalCostUSD":"inf"}
{"type":"cost-state","totalCostUSD":1e999}
{"type":"cost-state","totalCostUSD":"NaN"}
)");
  // The end_turn stop reason outweighs the tool call in the same record, which would otherwise
  // leave the phase at a pending tool.
  EXPECT_EQ(state.phase, SessionPhase::turn_finished);
  // One minute past the epoch, so the phase takes its time from the record that changed it.
  EXPECT_EQ(state.phase_time, 60.0);
  // A Bash call without a command still gets its line, with nothing after the prompt sign.
  EXPECT_EQ(state.log.back(), "$ ");
  // A title record without a title clears the known one, unlike an empty branch, which keeps it.
  EXPECT_EQ(state.title, "");
  EXPECT_EQ(state.cost_usd, 1.25);  // neither a boolean nor a non-finite number replaces the cost
}

TEST(ClaudeToolLine, PicksTheMainArgument) {
  struct Case {
    const char* name;
    json input;
    const char* line;
  };
  // Paths shrink to their last part, even with a slash at the end, but "///" has no such part and
  // is shown whole. Other text is cut at its first line break. An empty description gives way to
  // the prompt, a url goes before a query, and an argument that is not a string leaves just the
  // tool's name.
  const Case cases[] = {
      {"Bash", {{"command", "make -j3\nmake test"}}, "$ make -j3"},
      {"Bash", json::object(), "$ "},
      {"Read", {{"file_path", "/w/src/main.rs"}}, "Read main.rs"},
      {"Grep", {{"pattern", "TODO"}, {"path", "/w/src"}}, "Grep src"},
      {"Grep", {{"pattern", "TODO\r\nmore"}}, "Grep TODO"},
      {"Task", {{"description", "Find uses\nof x"}}, "Task Find uses"},
      {"Task", {{"description", ""}, {"prompt", "Look around"}}, "Task Look around"},
      {"Edit", {{"file_path", "/w/dir/"}}, "Edit dir"},
      {"Edit", {{"file_path", "///"}}, "Edit ///"},
      {"WebFetch", {{"url", "https://example.com/a"}, {"query", "q"}}, "WebFetch https://example.com/a"},
      {"ExitPlanMode", json::object(), "ExitPlanMode"},
      {"Odd", {{"path", 5}}, "Odd"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(claude_tool_line(c.name, c.input), c.line) << c.name << c.input.dump();
}

// Arguments with a command, nested `depth` levels deep in all.
std::string nested_arguments(std::size_t depth) {
  // The object itself is one level, so depth - 1 arrays go inside it. A depth of 3 gives
  // {"cmd":"ls","x":[[]]}. A depth of 0 would wrap around in the subtraction, so callers must pass
  // at least 1.
  return R"({"cmd":"ls","x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST(CodexToolLine, ShellPatchAndOtherCalls) {
  // Codex carries the arguments as JSON text inside a string, hence the dump. The case that passes
  // an object directly shows that such arguments are not accepted.
  const auto call = [](const char* name, json arguments) {
    return json{{"type", "function_call"}, {"name", name}, {"arguments", arguments.dump()}};
  };
  struct Case {
    const char* name;
    json payload;
    // Empty means the call gets no log line at all, which differs from a line with nothing after
    // the verb, such as "Edit ".
    std::optional<std::string> line;
  };
  // In a command given as a list, the script after bash -lc is shown, up to its first line break.
  // A list that is empty or holds a number gives no line, and neither do arguments that fail to
  // parse. exec_command reads cmd even when a command member is present. A patch is named after
  // the file in its header, without the folder or the carriage return, and a patch naming no file
  // still gives "Edit ".
  const Case cases[] = {
      {"shell", call("shell", {{"command", {"bash", "-lc", "cargo build\ncargo test"}}}), "$ cargo build"},
      {"shell", call("shell", {{"command", {"bash", 3}}}), std::nullopt},
      {"shell", call("shell", {{"command", json::array()}}), std::nullopt},
      {"exec_command", call("exec_command", {{"cmd", "ls -la\npwd"}, {"command", "no"}}), "$ ls -la"},
      {"shell_command", call("shell_command", {{"command", "git status"}}), "$ git status"},
      {"shell", {{"name", "shell"}, {"arguments", "{not json"}}, std::nullopt},
      {"shell", {{"name", "shell"}, {"arguments", json::object()}}, std::nullopt},
      {"write_stdin", call("write_stdin", {{"chars", "y\n"}}), std::nullopt},
      {"apply_patch",
       {{"name", "apply_patch"},
        {"input", "*** Begin Patch\r\n*** Add File: src/deep/lib.rs\r\n+x\n*** End Patch"}},
       "Edit lib.rs"},
      {"apply_patch", {{"name", "apply_patch"}, {"input", "*** Begin Patch\n*** End Patch"}}, "Edit "},
      {"apply_patch", {{"name", "apply_patch"}}, "Edit "},
      {"view_image", call("view_image", {{"path", "a.png"}}), "view_image"},
      // Arguments nested past the records' limit are not parsed; at the limit they are.
      {"exec_command", {{"name", "exec_command"}, {"arguments", nested_arguments(MAX_RECORD_DEPTH)}}, "$ ls"},
      {"exec_command",
       {{"name", "exec_command"}, {"arguments", nested_arguments(MAX_RECORD_DEPTH + 1)}},
       std::nullopt},
  };
  // The payload is printed on failure because several cases share a tool name.
  for (const Case& c : cases) EXPECT_EQ(tool_line(c.name, c.payload), c.line) << c.payload.dump();
}

TEST(CodexRecords, TranscriptTakesPromptsFromOneSourceAndTitleOnce) {
  SessionState state(codex::adapter());
  // The first user_message is blank, so it gives neither title nor log line, yet it already
  // settles where prompts are taken from. That is why the item_completed prompt after it is
  // ignored, even though no visible prompt has been seen by then.
  codex_lines(state, R"(
{"timestamp":"2024-02-29T12:30:15.5Z","type":"session_meta","payload":{"id":"x","cwd":"/home/u/api","git":{"branch":"dev"}}}
{"timestamp":"2024-02-29T12:30:15.5Z","type":"event_msg","payload":{"type":"user_message","message":"  \n"}}
{"timestamp":"2024-02-29T12:30:15.5Z","type":"event_msg","payload":{"type":"item_completed","item":{"type":"UserMessage","content":[{"type":"text","text":"ignored"}]}}}
{"timestamp":"2024-02-29T12:30:15.5Z","type":"event_msg","payload":{"type":"user_message","message":"Add paging\nto the list"}}
{"timestamp":"2024-02-29T12:30:15.5Z","type":"event_msg","payload":{"type":"user_message","message":"second prompt"}}
{"timestamp":"2024-02-29T12:30:15.5Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"output_tokens":500}}}}
{"timestamp":"2024-02-29T12:30:15.5Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"output_tokens":800}}}}
{"timestamp":"2024-02-29T12:30:15.5Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"output_tokens":1.5e30}}}}
{"timestamp":"2024-02-29T12:30:15.5Z","type":"event_msg","payload":{"type":"token_count","info":null}}
{"timestamp":"2024-02-29T12:30:15.5Z","type":"turn_context","payload":{"cwd":"/home/u/api2"}}
{"timestamp":"2024-02-29T12:30:15.5Z","type":"session_meta","payload":{"git":{}}}
)");
  // Taken from the first prompt with text in it, cut to its first line. The second prompt is
  // logged but does not replace the title.
  EXPECT_EQ(state.title, "Add paging");
  EXPECT_EQ(state.log, (std::vector<std::string>{"› Add paging", "› second prompt"}));
  // The counts are running totals, so 800 replaces 500 rather than adding to it. The value 1.5e30
  // does not fit an integer count and, like the null info, leaves the total alone.
  EXPECT_EQ(state.out_tokens, 800u);
  // The turn_context record comes later than session_meta, so its folder wins.
  EXPECT_EQ(state.project, "api2");
  // The last session_meta has a git object without a branch, which keeps the known one.
  EXPECT_EQ(state.branch, "dev");
  EXPECT_EQ(state.cost_usd, 0.0);
  EXPECT_EQ(state.phase, SessionPhase::turn_started);

  // A branch that is present but empty does replace the old one. This differs from Claude Code
  // records, where an empty branch is passed over.
  codex::parse(state, json::parse(R"({"type":"session_meta","payload":{"git":{"branch":""}}})"));
  EXPECT_EQ(state.branch, "");

  // The other source, chosen first, wins in a transcript of its own.
  SessionState items(codex::adapter());
  // Here the item_completed record comes first, so it becomes the source and the user_message
  // after it is dropped. The entry without text between the two text parts does no harm.
  codex_lines(items, R"(
{"type":"event_msg","payload":{"type":"item_completed","item":{"type":"UserMessage","content":[{"text":"one"},{"x":1},{"text":"two"}]}}}
{"type":"event_msg","payload":{"type":"user_message","message":"dropped"}}
)");
  // The item holds a second text as well, but the log line and the title show the first one alone.
  EXPECT_EQ(items.log, std::vector<std::string>{"› one"});
  EXPECT_EQ(items.title, "one");
}

TEST(CodexRecords, ToolCallsAndTurnEventsMoveThePhase) {
  struct Case {
    const char* record;
    SessionPhase phase;
    // A count is enough here, because the wording of the lines is checked in the tool-line test.
    std::size_t log_lines;
  };
  // write_stdin feeds a command that was already started, so it counts as running rather than
  // pending and is not logged. A patch is pending, since it may still need approval. Both names
  // for the start of a turn have the same effect. An agent message event, a record without a
  // payload and a record that is not an object change nothing.
  const Case cases[] = {
      {R"({"type":"response_item","payload":{"type":"function_call","name":"request_user_input","arguments":"{}"}})",
       SessionPhase::asked_user, 1},
      {R"({"type":"response_item","payload":{"type":"function_call","name":"write_stdin","arguments":"{}"}})",
       SessionPhase::tool_running, 0},
      {R"({"type":"response_item","payload":{"type":"custom_tool_call","name":"apply_patch","input":"*** Update File: a/b.rs"}})",
       SessionPhase::tool_pending, 1},
      {R"({"type":"response_item","payload":{"type":"function_call_output","output":"x"}})",
       SessionPhase::tool_output, 0},
      {R"({"type":"response_item","payload":{"type":"custom_tool_call_output"}})", SessionPhase::tool_output,
       0},
      {R"({"type":"event_msg","payload":{"type":"task_started"}})", SessionPhase::turn_started, 0},
      {R"({"type":"event_msg","payload":{"type":"turn_started"}})", SessionPhase::turn_started, 0},
      {R"({"type":"event_msg","payload":{"type":"task_complete"}})", SessionPhase::turn_finished, 0},
      {R"({"type":"event_msg","payload":{"type":"turn_aborted"}})", SessionPhase::turn_finished, 0},
      {R"({"type":"event_msg","payload":{"type":"agent_message","message":"hi"}})", SessionPhase::nothing, 0},
      {R"({"type":"response_item"})", SessionPhase::nothing, 0},
      {R"([1,2])", SessionPhase::nothing, 0},
  };
  for (const Case& c : cases) {
    SessionState state(codex::adapter());
    // Parsed directly rather than through apply, so a record that is an array is handed to the
    // parser itself.
    codex::parse(state, json::parse(c.record));
    EXPECT_EQ(state.phase, c.phase) << c.record;
    EXPECT_EQ(state.log.size(), c.log_lines) << c.record;
    // Without a timestamp the phase's time is unknown: the view takes the file's.
    if (c.phase != SessionPhase::nothing) {
      EXPECT_TRUE(std::isnan(state.phase_time)) << c.record;
    }
  }
}

// The rule file's lines as the CLI writes them (0.177.3 after "don't ask again": one `prefix_rule` a line),
// and as a person may write them by hand; a rule that asks or forbids wins over one that allows.
TEST(CodexRules, PrefixRulesDecideWhichCommandsRunWithoutAsking) {
  // Covers a rule on one line, then one spread over several lines with single quotes, a nested
  // list of alternatives, an extra member and trailing commas. The last three must be left out:
  // one is commented out, one has an unknown decision and one lacks its closing bracket.
  const std::vector<codex::PrefixRule> rules = codex::parse_rules(
      "prefix_rule(pattern=[\"touch\", \"out.txt\"], decision=\"allow\")\n"
      "  prefix_rule(\n    pattern = ['git', ['status', 'diff']],\n    decision = 'allow',\n"
      "    justification = \"reads only\",\n  )\n"
      "prefix_rule(pattern=[\"git\", \"diff\", \"--output\"], decision=\"forbidden\")\n"
      "# prefix_rule(pattern=[\"rm\"], decision=\"allow\")\n"
      "prefix_rule(pattern=[\"curl\"], decision=\"maybe\")\n"
      "prefix_rule(pattern=[\"make\"], decision=\"allow\"\n");
  // The touch rule, the git rule with alternatives, and the one that forbids git diff --output. A
  // rule that cannot be read is dropped without taking its neighbours with it.
  ASSERT_EQ(rules.size(), 3u);

  struct Case {
    const char* command;
    // True when the rules let the command run without asking. False covers both a command that is
    // forbidden and one that no rule mentions.
    bool runs;
  };
  // A pattern matches the leading words, so "touch out.txt -c" runs, but plain "touch" is shorter
  // than its pattern and does not. A nested list accepts either word at its place. "git diff
  // --output x" matches both the allowing and the forbidding rule, and the forbidding one wins.
  for (const Case& c : std::initializer_list<Case>{
           {"touch out.txt", true},
           {"touch out.txt -c", true},
           {"touch other.txt", false},
           {"touch", false},
           {"git status --short", true},
           {"git 'diff'", true},
           {"git diff --output x", false},
           {"git push", false},
           {"rm -rf x", false},
           {"curl example.org", false},
           {"make", false},
       }) {
    // The command is split as a shell would split it, so the quotes in git 'diff' are gone before
    // the words are compared with a pattern.
    const auto words = codex::command_words(c.command);
    // Has to be fatal, because the next line dereferences the result.
    ASSERT_TRUE(words) << c.command;
    EXPECT_EQ(codex::allowed(rules, *words), c.runs) << c.command;
  }
  // What the CLI checks part by part is left to the person.
  for (const char* command : {"touch out.txt && rm x", "touch out.txt; rm x", "touch $(rm x)", "touch \"$X\"",
                              "touch out.txt > y", "touch 'unclosed"})
    EXPECT_FALSE(codex::command_words(command)) << command;
}

TEST(CodexDatedFolders, QuickWalksSkipDaysBeforeTheCutoffDay) {
  // A day of margin before the date of the cutoff itself, so the folder 2024/03/09 is still walked
  // and 2024/03/08 is the first to be skipped.
  const double cutoff = 1710072000.0;  // 2024-03-10T12:00:00Z: the cutoff day is 9 March
  struct Case {
    const char* folder;
    bool kept;
  };
  // A year or month folder is skipped when it lies wholly before the cutoff day, so 2024/02 goes
  // while 2024 and 2024/03 stay. Names that are not plain digits of the expected width, such as
  // "+024" or the month "3", are not taken as dates and are kept. A folder below a day is judged
  // by that day, so 2024/03/08/x is skipped too.
  const Case cases[] = {
      {"2023", false},
      {"2024", true},
      {"2025", true},
      {"notes", true},
      {"+024", true},
      {"2024/02", false},
      {"2024/03", true},
      {"2024/3", true},
      {"2024/03/08", false},
      {"2024/03/09", true},
      {"2024/03/10", true},
      {"2024/03/08/x", false},
      {"2023/12/31/deeper", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codex::adapter().keep_folder(c.folder, cutoff), c.kept) << c.folder;
    // Claude Code's folders are not arranged by date, so its adapter keeps each of these names
    // whatever the cutoff.
    EXPECT_TRUE(claude_code_adapter().keep_folder(c.folder, cutoff)) << c.folder;
  }
}

}  // namespace
}  // namespace kirova::sessions
