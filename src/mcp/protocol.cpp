// JSON-RPC 2.0 handling: batches, notifications, the error answers and the MCP methods the server
// offers. Stateless: nothing is remembered between messages or per client.
#include <array>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "base/utf8.h"
#include "mcp/catalogue.h"
#include "mcp/outcome.h"
#include "mcp/serve_lines.h"
#include "mcp/server.h"
#include "mcp/texts.h"

namespace kirova::mcp {

namespace {

using nlohmann::json;

// Deeper nesting than any MCP message needs; past it a message is refused at parse, so echoing an
// id or params can never recurse deep enough to overflow the stack.
constexpr std::size_t max_depth = 128;

constexpr std::array<std::string_view, 4> protocol_versions = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                               "2024-11-05"};

// Thrown from the parser's callback when a container opens deeper than `max_depth`, or when a batch
// passes its count, which is then refused before the rest of it is read.
struct TooDeep {};
struct TooManyInBatch {};

json too_many_in_batch() {
  return error_answer(nullptr, invalid_request,
                      fmt::format("a batch holds at most {} messages", MAX_BATCH_MESSAGES));
}

// One pass over the text: the value, or the reader's own description of what's wrong with it (none for a
// batch of too many messages). The
// depth is checked as each container opens, so no second pass (and no second copy of a large string)
// is needed.
std::expected<json, std::optional<std::string>> parse_message(std::string_view text) {
  bool batch = false;
  std::size_t elements = 0;
  const json::parser_callback_t check = [&](int depth, json::parse_event_t event, json&) {
    const bool opens =
        event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (opens && static_cast<std::size_t>(depth) >= max_depth) throw TooDeep{};
    if (depth == 0 && event == json::parse_event_t::array_start) batch = true;
    // A batch's elements end at depth 1, each as a value or as the end of a container.
    const bool ends = event == json::parse_event_t::value || event == json::parse_event_t::object_end ||
                      event == json::parse_event_t::array_end;
    if (batch && depth == 1 && ends && ++elements > MAX_BATCH_MESSAGES) throw TooManyInBatch{};
    return true;
  };
  try {
    return json::parse(text, check);
  } catch (const TooManyInBatch&) {
    return std::unexpected(std::nullopt);
  } catch (const TooDeep&) {
    return std::unexpected(fmt::format("nested more than {} levels deep", max_depth));
  } catch (const json::exception& error) {
    std::string what = error.what();
    // Drop the library's "[json.exception.parse_error.101] " tag: the rest is the description.
    if (auto close = what.find("] "); what.starts_with("[") && close != std::string::npos)
      what.erase(0, close + 2);
    // It quotes the bytes it last read, which may stop inside a character.
    return std::unexpected(base::lossy_utf8(what));
  }
}

json success_answer(const json& id, json result) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

const json* member(const json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(name);
  return found == value.end() ? nullptr : &*found;
}

std::string trimmed(const std::string& text) {
  // Unicode white space: ASCII space and controls, NEL, NBSP and the U+2000 block's spaces.
  static const std::vector<std::string> spaces = {
      " ",      "\t",     "\n",     "\v",     "\f",     "\r",     "\u0085", "\u00a0", "\u1680",
      "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
      "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
  std::string_view rest = text;
  bool changed = true;
  while (changed && !rest.empty()) {
    changed = false;
    for (const auto& space : spaces) {
      if (rest.starts_with(space)) {
        rest.remove_prefix(space.size());
        changed = true;
      }
      if (rest.ends_with(space)) {
        rest.remove_suffix(space.size());
        changed = true;
      }
    }
  }
  return std::string(rest);
}

json initialize_result(const json& params) {
  std::string version(protocol_versions.front());
  if (const json* asked = member(params, "protocolVersion"); asked && asked->is_string()) {
    for (auto known : protocol_versions)
      if (asked->get_ref<const std::string&>() == known) version = known;
  }
  return {{"protocolVersion", version},
          {"capabilities", {{"tools", {{"listChanged", false}}}, {"prompts", {{"listChanged", false}}}}},
          {"serverInfo", {{"name", "lumetra"}, {"title", "Lumetra faces"}, {"version", "0.1.0"}}},
          {"instructions", server_instructions}};
}

json prompts_list() {
  json argument = {{"name", "description"},
                   {"description", "What it should show and look like, e.g. \"calendar but Matrix style\""},
                   {"required", true}};
  json prompt = {
      {"name", "make_face"},
      {"title", "Make a face"},
      {"description",
       "Make a face for Lumetra's TV dashboard from a description, checked and saved to your faces."},
      {"arguments", json::array({argument})}};
  return {{"prompts", json::array({prompt})}};
}

std::expected<json, RpcError> prompts_get(const json& params) {
  const json* name = member(params, "name");
  if (!name || !name->is_string()) return std::unexpected(RpcError{invalid_params, "no prompt \"\""});
  if (name->get_ref<const std::string&>() != "make_face")
    return std::unexpected(
        RpcError{invalid_params, fmt::format("no prompt \"{}\"", name->get_ref<const std::string&>())});
  const json* description = member(params, "arguments");
  description = description ? member(*description, "description") : nullptr;
  std::string text = description && description->is_string() ? trimmed(description->get<std::string>()) : "";
  if (text.empty()) return std::unexpected(RpcError{invalid_params, "make_face needs a description"});
  json message = {{"role", "user"}, {"content", {{"type", "text"}, {"text", make_face_text(text)}}}};
  return json{{"description", "Make a Lumetra face"}, {"messages", json::array({message})}};
}

}  // namespace

json error_answer(const json& id, int code, std::string message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", std::move(message)}}}};
}

std::optional<json> Server::handle_text(std::string_view text) const {
  auto parsed = parse_message(text);
  if (!parsed && !parsed.error()) return too_many_in_batch();
  if (!parsed) return error_answer(nullptr, parse_error, "not JSON: " + *parsed.error());
  const json value = std::move(*parsed);
  if (!value.is_array()) return handle(value);
  if (value.empty()) return error_answer(nullptr, invalid_request, "an empty batch");
  if (value.size() > MAX_BATCH_MESSAGES) return too_many_in_batch();
  const auto deadline = seams_.now() + MAX_BATCH_TIME;
  std::size_t answer_bytes = 0;
  json answers = json::array();
  for (const auto& element : value) {
    // Past a limit, the remaining requests are answered without being run, so the client learns which ran.
    std::optional<std::string> refusal;
    if (answer_bytes > seams_.batch_answer_bytes) {
      refusal =
          fmt::format("not answered: a batch's answers are at most {} MB", seams_.batch_answer_bytes >> 20);
    } else if (seams_.now() >= deadline) {
      refusal = fmt::format("not answered: a batch is handled for at most {} s", MAX_BATCH_TIME.count());
    }
    if (refusal) {
      const json* id = member(element, "id");
      const json* method = member(element, "method");
      if (id && method && method->is_string())
        answers.push_back(error_answer(*id, invalid_request, *refusal));
      continue;
    }
    if (auto answer = handle(element)) {
      answer_bytes += compact_json(*answer).size();
      answers.push_back(std::move(*answer));
    }
  }
  if (answers.empty()) return std::nullopt;
  return answers;
}

std::optional<json> Server::handle(const json& message) const {
  if (!message.is_object()) return error_answer(nullptr, invalid_request, "a message is a JSON object");
  const json* id = member(message, "id");
  const json* method = member(message, "method");
  if (method && method->is_string()) {
    if (!id) return std::nullopt;  // a notification: nothing runs
    const json* params = member(message, "params");
    auto result = dispatch(method->get_ref<const std::string&>(), params ? *params : json(nullptr));
    if (!result) return error_answer(*id, result.error().code, std::move(result.error().message));
    return success_answer(*id, std::move(*result));
  }
  if (!id || member(message, "result") || member(message, "error")) return std::nullopt;
  return error_answer(*id, invalid_request, "no method");
}

std::expected<json, RpcError> Server::dispatch(std::string_view method, const json& params) const {
  if (method == "initialize") return initialize_result(params);
  if (method == "ping") return json::object();
  if (method == "tools/list") return json{{"tools", tools()}};
  if (method == "prompts/list") return prompts_list();
  if (method == "prompts/get") return prompts_get(params);
  if (method != "tools/call")
    return std::unexpected(RpcError{method_not_found, fmt::format("no method \"{}\"", method)});

  const json* name = member(params, "name");
  if (!name || !name->is_string())
    return std::unexpected(RpcError{invalid_params, "tools/call needs a name"});
  // The arguments are read where they lie: they hold the face's files, which may be most of the message.
  const json no_arguments = json::object();
  const json* arguments = &no_arguments;
  if (const json* given = member(params, "arguments"); given && !given->is_null()) {
    if (!given->is_object())
      return std::unexpected(RpcError{invalid_params, "arguments should be an object"});
    arguments = given;
  }
  const auto& tool_name = name->get_ref<const std::string&>();
  if (!is_tool(tool_name))
    return std::unexpected(RpcError{invalid_params, fmt::format("no tool \"{}\"", tool_name)});

  ToolOutcome outcome;
  {
    // std::mutex is never left poisoned, so a fault in an earlier run can't keep later ones out.
    std::lock_guard lock(tool_lock_);
    try {
      outcome = call_tool(tool_name, *arguments);
    } catch (const std::exception& fault) {
      base::log("mcp", fault.what());
      outcome = internal_error(tool_name);
    }
  }
  return json{{"content", std::move(outcome.content)}, {"isError", outcome.is_error}};
}

}  // namespace kirova::mcp
