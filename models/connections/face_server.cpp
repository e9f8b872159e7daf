// The face tools endpoint: token and port rules, the start at launch, the endpoint's texts and the slug.
#include "models/connections/face_server.h"

#include <errno.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <fmt/format.h>
#include <QCoreApplication>

#include "models/connections/secure_random.h"
#include "models/store.h"

namespace kirova::models::connections {

namespace {

constexpr std::int64_t port_base = 30000;
constexpr std::uint64_t port_span = 10000;

std::string joined_quoted(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& word : words) {
    if (!line.empty()) line += ' ';
    line += shell_quoted(word);
  }
  return line;
}

}  // namespace

std::string MCPEndpoint::url() const { return fmt::format("http://127.0.0.1:{}/mcp", port); }

std::string MCPEndpoint::authorization() const { return "Bearer " + token; }

std::vector<std::string> MCPEndpoint::claude_arguments() const {
  return {"mcp",  "add", "--transport", "http",     "--scope",
          "user", name,  url(),         "--header", "Authorization: " + authorization()};
}

std::string MCPEndpoint::claude_command_line() const {
  std::vector<std::string> words = {"claude"};
  for (auto& word : claude_arguments()) words.push_back(std::move(word));
  return joined_quoted(words);
}

std::vector<std::string> MCPEndpoint::bridge_arguments() const { return {"-U", socket_path}; }

std::string MCPEndpoint::bridge_command_line() const {
  std::vector<std::string> words = {bridge_command};
  for (auto& word : bridge_arguments()) words.push_back(std::move(word));
  return joined_quoted(words);
}

std::string MCPEndpoint::json(const OrderedJSON& entry) const {
  return OrderedJSON::object({{"mcpServers", OrderedJSON::object({{name, entry}})}}).data("  ");
}

std::string MCPEndpoint::http_entry() const {
  return json(OrderedJSON::object({
      {"type", OrderedJSON::string("http")},
      {"url", OrderedJSON::string(url())},
      {"headers", OrderedJSON::object({{"Authorization", OrderedJSON::string(authorization())}})},
  }));
}

std::string MCPEndpoint::command_entry() const {
  std::vector<OrderedJSON> arguments;
  for (auto& argument : bridge_arguments()) arguments.push_back(OrderedJSON::string(std::move(argument)));
  return json(OrderedJSON::object({
      {"command", OrderedJSON::string(bridge_command)},
      {"args", OrderedJSON::array(std::move(arguments))},
  }));
}

bool needs_quoting(std::string_view word) {
  static constexpr std::string_view safe = "/._-+=:@,";
  for (char c : word) {
    const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit && safe.find(c) == std::string_view::npos) return true;
  }
  return false;
}

std::string shell_quoted(std::string_view word) {
  if (!word.empty() && !needs_quoting(word)) return std::string(word);
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string FaceServerStatus::failure() const {
  const auto* text = std::get_if<std::string>(&value_);
  return text ? *text : std::string();
}

namespace FaceServer {

bool is_usable_token(std::string_view token) {
  if (token.size() < 32) return false;
  for (char c : token) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 33 || byte > 126) return false;
  }
  return true;
}

std::string new_token() {
  std::string token;
  for (int i = 0; i < 4; ++i) token += fmt::format("{:016x}", secure_word());
  return token;
}

std::string token(Store& store) {
  const auto saved = store.mcp_token();
  const std::string chosen = saved && is_usable_token(*saved) ? *saved : new_token();
  store.set_mcp_token(chosen);
  return chosen;
}

FaceServerStatus start(Store& store, const std::string& name, const std::string& socket_path,
                       const Starter& starter, const Describe& describe) {
  return serve(store, name, socket_path, token(store), starter, describe);
}

FaceServerStatus serve(Store& store, const std::string& name, const std::string& socket_path,
                       const std::string& token, const Starter& starter, const Describe& describe) {
  const auto saved_port = store.mcp_port();
  const std::int64_t port = saved_port && *saved_port >= 1 && *saved_port <= 65535
                                ? *saved_port
                                : port_base + static_cast<std::int64_t>(random_below(port_span));
  auto bound = starter(port, token);
  if (!bound) {
    store.set_mcp_port(port);
    return FaceServerStatus::failed(describe(bound.error()));
  }
  store.set_mcp_port(*bound);
  return FaceServerStatus::serving(MCPEndpoint{name, *bound, token, socket_path});
}

}  // namespace FaceServer

namespace AppIdentity {

const std::string& name() {
  // A function-local static is initialised once even when two threads reach it first together.
  static const std::string value = [] {
    std::string own = QCoreApplication::applicationName().toStdString();
    return own.empty() ? std::string(program_invocation_short_name) : own;
  }();
  return value;
}

std::string slug(std::string_view name) {
  icu::UnicodeString lower = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), name.size()));
  lower.toLower();
  std::string slug;
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    if (!slug.empty()) slug += '-';
    slug += piece;
    piece.clear();
  };
  for (int32_t i = 0; i < lower.length();) {
    const UChar32 code = lower.char32At(i);
    const int32_t next = lower.moveIndex32(i, 1);
    if (u_isUWhiteSpace(code)) {
      flush();
    } else {
      lower.tempSubStringBetween(i, next).toUTF8String(piece);
    }
    i = next;
  }
  flush();
  return slug;
}

}  // namespace AppIdentity

}  // namespace kirova::models::connections
