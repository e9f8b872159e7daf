// The application's side of the face tools server: its token and port kept in the store, the one start at
// launch, and the endpoint with every text an AI app's configuration needs; the application's identity.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/connections/ordered_json.h"
#include "models/engine.h"

namespace kirova::models {
class Store;
}

namespace kirova::models::connections {

inline constexpr const char* bridge_command = "/usr/bin/nc";

// How AI apps reach the face tools server.
struct MCPEndpoint {
  std::string name;  // the server's name in the apps' configuration (the application's slug)
  std::int64_t port = 0;
  std::string token;
  std::string socket_path;

  std::string url() const;
  std::string authorization() const;
  std::vector<std::string> claude_arguments() const;
  std::string claude_command_line() const;
  std::vector<std::string> bridge_arguments() const;
  std::string bridge_command_line() const;
  // {"mcpServers": {name: entry}}, pretty with two spaces, ending with a line feed.
  std::string json(const OrderedJSON& entry) const;
  std::string http_entry() const;
  std::string command_entry() const;

  bool operator==(const MCPEndpoint&) const = default;
};

// Whether a word holds anything but ASCII letters, digits and "/._-+=:@,".
bool needs_quoting(std::string_view word);
// The word as a POSIX shell reads it back: unchanged when safe, else in single quotes.
std::string shell_quoted(std::string_view word);

class FaceServerStatus {
 public:
  static FaceServerStatus serving(MCPEndpoint endpoint) { return FaceServerStatus(std::move(endpoint)); }
  static FaceServerStatus failed(std::string text) { return FaceServerStatus(std::move(text)); }

  // The endpoint while serving; null when the start failed.
  const MCPEndpoint* endpoint() const { return std::get_if<MCPEndpoint>(&value_); }
  // Why the start failed, for people; empty while serving.
  std::string failure() const;
  bool operator==(const FaceServerStatus&) const = default;

 private:
  explicit FaceServerStatus(std::variant<MCPEndpoint, std::string> value) : value_(std::move(value)) {}
  std::variant<MCPEndpoint, std::string> value_;
};

namespace FaceServer {

// Takes the port to try first and the token; gives the port the server listens on.
using Starter = std::function<EngineResult<std::int64_t>(std::int64_t port, const std::string& token)>;
using Describe = std::function<std::string(const EngineError&)>;

// Once at launch: `token` then `serve`.
FaceServerStatus start(Store& store, const std::string& name, const std::string& socket_path,
                       const Starter& starter, const Describe& describe);
// The saved token when usable, else a new one, saved. It reads and writes the vault, which can wait on a
// keyring prompt for as long as nobody answers: the application calls it away from the main thread.
std::string token(Store& store);
// On the main thread: the saved port when usable, else a new one; the bound (or tried) port is saved.
FaceServerStatus serve(Store& store, const std::string& name, const std::string& socket_path,
                       const std::string& token, const Starter& starter, const Describe& describe);

// At least 32 bytes, each from 33 to 126.
bool is_usable_token(std::string_view token);
// 32 secure random bytes as 64 lower-case hexadecimal digits.
std::string new_token();

}  // namespace FaceServer

namespace AppIdentity {

inline constexpr const char* product_name = "Lumetra";
// The application's name (Qt's application name, which falls back to the program's), fixed on first use.
const std::string& name();
// Lower-cased, split at Unicode white space, joined with "-".
std::string slug(std::string_view name);

}  // namespace AppIdentity

}  // namespace kirova::models::connections
