// What the transport tests share: raw clients over TCP and the Unix socket, a parsed HTTP answer,
// a stand-in for the tools server's handler, and a listener started on a temporary folder.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/socket.h"
#include "mcp/listen/listener.h"
#include "mcp/listen/tests/connect.h"
#include "stream/fd.h"

namespace kirova::listen::testing {

using stream::UniqueFd;
using namespace std::chrono_literals;

inline constexpr std::string_view TOKEN = "test-token-0123456789";

// Waits for a peer's event with a limit generous enough for a slow, sanitized run.
inline constexpr auto PATIENCE = 30s;

inline void set_receive_timeout(int fd, std::chrono::milliseconds time) {
  const timeval timeout{.tv_sec = static_cast<time_t>(time.count() / 1000),
                        .tv_usec = static_cast<suseconds_t>(time.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

inline UniqueFd connect_tcp(std::uint16_t port) {
  UniqueFd fd = connect_loopback(port);
  if (fd) set_receive_timeout(fd.get(), PATIENCE);
  return fd;
}

inline UniqueFd connect_unix(const std::filesystem::path& path) {
  UniqueFd fd = connect_socket_file(path);
  if (fd) set_receive_timeout(fd.get(), PATIENCE);
  return fd;
}

inline void send_text(int fd, std::string_view text) { ASSERT_TRUE(base::send_all(fd, text)); }

// Everything until the peer closes (or the receive time-out ends the wait).
inline std::string read_to_end(int fd) {
  std::string bytes;
  char buffer[8192];
  ssize_t got;
  while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
    bytes.append(buffer, static_cast<std::size_t>(got));
  return bytes;
}

// One line up to its line feed, or what came before the peer closed.
inline std::string read_line(int fd) {
  std::string line;
  char c;
  while (::recv(fd, &c, 1, 0) == 1) {
    line += c;
    if (c == '\n') break;
  }
  return line;
}

struct HttpAnswer {
  std::string raw;
  int status = 0;
  std::string reason;
  std::map<std::string, std::string> headers;  // names as sent
  std::string body;

  std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? "(none)" : found->second;
  }
  std::string message() const { return nlohmann::json::parse(body)["error"]["message"].get<std::string>(); }
};

inline HttpAnswer parse_answer(std::string raw) {
  HttpAnswer answer;
  answer.raw = raw;
  const std::size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return answer;
  std::string_view head(raw.data(), head_end);
  const std::size_t line_end = head.find("\r\n");
  const std::string_view status_line = head.substr(0, line_end);
  answer.status = std::stoi(std::string(status_line.substr(9, 3)));
  answer.reason = std::string(status_line.substr(13));
  head.remove_prefix(line_end == std::string_view::npos ? head.size() : line_end + 2);
  while (!head.empty()) {
    const std::size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    const std::size_t colon = line.find(": ");
    answer.headers[std::string(line.substr(0, colon))] = std::string(line.substr(colon + 2));
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
  }
  answer.body = raw.substr(head_end + 4);
  return answer;
}

// The handler's stand-in: answers every request with its own text as `result`, nothing for a
// message without an id, and can hold calls until released.
class FakeHandler {
 public:
  std::optional<nlohmann::json> operator()(std::string_view text) {
    {
      std::unique_lock lock(mutex_);
      ++running_;
      ++calls_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !held_; });
      --running_;
    }
    auto message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_object() && message.contains("id") && raw_result_) {
      return nlohmann::json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", *raw_result_}};
    }
    if (message.is_discarded()) return nlohmann::json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", "bad"}};
    if (!message.is_object() || !message.contains("id")) return std::nullopt;
    return nlohmann::json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", std::string(text)}};
  }

  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  // Requests are answered with this text as `result`, which may hold bytes that aren't UTF-8.
  void answer_with(std::string result) {
    std::lock_guard lock(mutex_);
    raw_result_ = std::move(result);
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits until `count` calls are inside the handler at once.
  bool wait_running(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, PATIENCE, [&] { return running_ >= count; });
  }
  int running() {
    std::lock_guard lock(mutex_);
    return running_;
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  std::optional<std::string> raw_result_;
  int running_ = 0;
  int calls_ = 0;
};

// Standard error sent to a file while it lives, so a test can wait for a line a thread logs.
class StderrLog {
 public:
  StderrLog() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    file_ = std::tmpfile();
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~StderrLog() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    std::fclose(file_);
  }
  std::string text() const {
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    for (off_t at = 0; (got = ::pread(::fileno(file_), buffer, sizeof buffer, at)) > 0; at += got) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  // Waits until the log holds `line`.
  bool wait_for(std::string_view line) const {
    for (auto until = std::chrono::steady_clock::now() + PATIENCE;
         std::chrono::steady_clock::now() < until;) {
      if (text().find(line) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  int saved_;
  std::FILE* file_;
};

inline std::filesystem::path temporary_folder() {
  // Short, so socket paths stay far below the sun_path limit.
  std::string pattern = "/tmp/mcpl-XXXXXX";
  EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
  return pattern;
}

// A listener on a free port and a socket in a fresh folder, serving a FakeHandler.
class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = temporary_folder(); }
  void TearDown() override {
    // A test that failed while holding answers would leave its sessions' threads waiting for ever.
    fake_->release();
    listener_.reset();
    std::filesystem::remove_all(folder_);
  }

  void start(ListenOptions options = {}) {
    auto fake = fake_;
    auto handler =
        std::make_shared<const mcp::TextHandler>([fake](std::string_view text) { return (*fake)(text); });
    auto bound = Listener::bind(handler, socket_path(), 0, TOKEN, options);
    ASSERT_TRUE(bound) << bound.error().to_string();
    listener_ = std::move(*bound);
  }

  std::filesystem::path socket_path() const { return folder_ / "run" / "mcp.sock"; }
  std::uint16_t port() const { return listener_->port(); }

  // A request with every header right, with `extra` added to the head.
  std::string request(std::string_view body, std::string_view extra = "") const {
    return fmt::format(
        "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\n"
        "Content-Type: application/json\r\nContent-Length: {}\r\n{}\r\n{}",
        port(), TOKEN, body.size(), extra, body);
  }

  HttpAnswer exchange(std::string_view bytes) {
    UniqueFd fd = connect_tcp(port());
    EXPECT_TRUE(fd);
    send_text(fd.get(), bytes);
    return parse_answer(read_to_end(fd.get()));
  }

  std::filesystem::path folder_;
  std::shared_ptr<FakeHandler> fake_ = std::make_shared<FakeHandler>();
  std::unique_ptr<Listener> listener_;
};

}  // namespace kirova::listen::testing
