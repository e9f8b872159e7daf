// The face tools server's core: one JSON-RPC message (or batch) in, its answer out, and the tools
// behind `tools/call`. It knows nothing of transports; one Server is shared by all connections.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "check/check.h"
#include "faces/library.h"

namespace kirova::mcp {

// JSON-RPC 2.0 error codes the server answers with.
inline constexpr int parse_error = -32700;
inline constexpr int invalid_request = -32600;
inline constexpr int method_not_found = -32601;
inline constexpr int invalid_params = -32602;
inline constexpr int server_error = -32000;

// A JSON-RPC error answer: `id` (null where the message had none to echo) and `error` with
// `code` and `message`. The transports use it for faults found before `handle_text`.
nlohmann::json error_answer(const nlohmann::json& id, int code, std::string message);

// What a tool hands back: MCP content items (text or image objects) and whether it failed.
struct ToolOutcome {
  std::vector<nlohmann::json> content{};
  bool is_error = false;
  bool operator==(const ToolOutcome&) const = default;
};

// A method's failure inside `dispatch`: a JSON-RPC error code and its message.
struct RpcError {
  int code = 0;
  std::string message{};
  bool operator==(const RpcError&) const = default;
};

// What the tools call out to, replaceable so tests can force a check's findings or a refused swap.
struct ServerSeams {
  // The face checker: the folders, the face id and whether previews are encoded.
  std::function<check::Report(const faces::FaceFolders&, const std::string&, bool)> check{};
  // Exchanges two folders in one step (`swap_folders`).
  std::function<base::Result<void>(const std::filesystem::path&, const std::filesystem::path&)> swap{};
  // The monotonic clock that bounds a batch's handling.
  std::function<std::chrono::steady_clock::time_point()> now{};
  // How many bytes a batch's answers may take before the rest go unanswered (0: the default).
  std::size_t batch_answer_bytes = 0;
};

// What one batch may ask: past these a batch is refused, or its later requests are answered with an
// error instead of being run, so one client can't hold a connection's slot or the memory for long.
inline constexpr std::size_t MAX_BATCH_MESSAGES = 100;
inline constexpr std::size_t MAX_BATCH_ANSWER_MB = 32;
inline constexpr std::chrono::seconds MAX_BATCH_TIME{60};

class Server {
 public:
  // Both folders should already be absolute (`open` makes them so).
  explicit Server(faces::FaceFolders folders, ServerSeams seams = {});

  // The server the app starts: checks the app's faces folder (it must hold fonts/ and kit/v1.html),
  // makes both folders absolute and removes staging folders over a day old from the user's.
  static base::Result<std::shared_ptr<Server>> open(std::string_view faces_dir,
                                                    std::string_view user_faces_dir, ServerSeams seams = {});

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The whole text of one message or batch (already known to be UTF-8). Nothing means no answer
  // is due (notifications). Never fails: every fault is an error answer. Safe to call from many
  // threads at once; tool calls among them run one at a time.
  std::optional<nlohmann::json> handle_text(std::string_view text) const;

  // One parsed message: the whole text's value or one element of a batch.
  std::optional<nlohmann::json> handle(const nlohmann::json& message) const;

  // One request's method: its result, or an error code and message.
  std::expected<nlohmann::json, RpcError> dispatch(std::string_view method,
                                                   const nlohmann::json& params) const;

  // Runs one of the catalogue's tools (the name is always one of them, `arguments` an object).
  // Never fails: a failure is an error outcome.
  ToolOutcome call_tool(std::string_view name, const nlohmann::json& arguments) const;

  // Serves a socket session: reads lines from `read_fd` (closed when the loop ends) and writes each
  // answer as one line to `write_fd`, until end of stream (success) or a read or write fault.
  base::Result<void> serve_lines(int read_fd, int write_fd) const;

  const std::filesystem::path& faces_dir() const { return folders_.faces_dir; }
  const faces::FaceFolders& folders() const { return folders_; }
  const ServerSeams& seams() const { return seams_; }

  // The user's faces folder; a server without one is an internal fault.
  const std::filesystem::path& user_dir() const;

  // Removes the user folder's staging folders last changed before `before`: once this copy of the app
  // holds the socket no other copy is serving, so any staging folder older than it is a kill's leftover.
  void remove_staging_left_before(std::chrono::system_clock::time_point before) const;

  // The folder of the user's face `id`, after the face library's user-folder check.
  base::Result<std::filesystem::path> user_face_folder(std::string_view id) const;

 private:
  faces::FaceFolders folders_;
  ServerSeams seams_;
  // Guards no data: it makes tool calls from every connection run one at a time.
  mutable std::mutex tool_lock_;
};

}  // namespace kirova::mcp
