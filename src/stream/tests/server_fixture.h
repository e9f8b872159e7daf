// A running stream server on loopback for tests: its listener, shared records, acceptor thread, a
// capture of the log, and clients that connect from a chosen loopback address.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/file.h"
#include "stream/acceptor.h"
#include "video/tests/test_frames.h"

namespace kirova::stream::testing {

using namespace std::chrono_literals;

// Sends standard error to a file for the fixture's life, so lines from connection threads can be read.
class LogCapture {
 public:
  LogCapture() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    path_ = "/tmp/kirova-stream-log-" + std::to_string(::getpid()) + "-" + base::random_name(8);
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~LogCapture() {
    ::dup2(saved_, 2);
    ::close(saved_);
    ::unlink(path_.c_str());
  }
  std::string text() const { return base::read_file(path_).value_or(""); }

 private:
  int saved_ = -1;
  std::string path_;
};

template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

inline std::vector<std::uint8_t> fixture_jpeg() {
  auto bytes = base::read_file(std::string(KIROVA_TEST_DATA) + "/frame.jpg");
  EXPECT_TRUE(bytes);
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// A client socket, bound to `local` before it connects; reads give up after a generous 20 s, a limit
// only a failing test meets. A `receive_buffer` above 0 makes its kernel buffer that small.
class Client {
 public:
  Client(const char* local, const sockaddr_storage& server, socklen_t server_size, int receive_buffer = 0) {
    const bool v6 = server.ss_family == AF_INET6;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in bind_to{};
    bind_to.sin_family = AF_INET;
    ::inet_pton(AF_INET, local, &bind_to.sin_addr);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&bind_to), sizeof bind_to), 0);
    timeval time{.tv_sec = 20, .tv_usec = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &time, sizeof time);
    // A dual-stack listener is reached over IPv4 at 127.0.0.1 with its port.
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = v6 ? reinterpret_cast<const sockaddr_in6&>(server).sin6_port
                         : reinterpret_cast<const sockaddr_in&>(server).sin_port;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)server_size;
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
  }
  ~Client() { close(); }
  Client(const Client&) = delete;

  bool connected() const { return connected_; }
  void send(std::string_view bytes) const { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void end_writing() const { ::shutdown(fd_, SHUT_WR); }
  void close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

  // Everything until the server closes (or the read times out).
  std::string read_all() const {
    std::string got;
    char buffer[65536];
    ssize_t n;
    while ((n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) got.append(buffer, static_cast<std::size_t>(n));
    return got;
  }
  // At least `count` bytes, unless the server closes or a read times out first.
  std::string read_at_least(std::size_t count) const {
    std::string got;
    char buffer[65536];
    while (got.size() < count) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

class ServerTest : public ::testing::Test {
 protected:
  std::uint32_t fps_ = 2;  // ticks a second of the streams this server sends

  // Binds a listener on loopback (or dual-stack "::" when `dual_stack`) and starts the acceptor.
  void start(const char* tv_addr = "127.0.0.3", ServerOptions options = {}, bool dual_stack = false) {
    const int family = dual_stack ? AF_INET6 : AF_INET;
    UniqueFd listener(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (dual_stack) {
      int zero = 0;
      ::setsockopt(listener.get(), IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
      sockaddr_in6 any{};
      any.sin6_family = AF_INET6;
      any.sin6_addr = in6addr_any;
      ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    } else {
      sockaddr_in loopback{};
      loopback.sin_family = AF_INET;
      loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
    }
    ASSERT_EQ(::listen(listener.get(), SOMAXCONN), 0);  // as the cast's listener
    struct stat about {};
    ::fstat(listener.get(), &about);
    listener_inode_ = about.st_ino;
    address_size_ = sizeof address_;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address_), &address_size_);
    port_ = ntohs(dual_stack ? reinterpret_cast<sockaddr_in6&>(address_).sin6_port
                             : reinterpret_cast<sockaddr_in&>(address_).sin_port);

    slot_ = std::make_shared<engine::FrameSlot>(video::testing::pattern_frame(64, 48, 0, fixture_jpeg()));
    target_ = std::make_shared<engine::StreamTarget>(
        [this](std::uint64_t n) {
          std::lock_guard lock(counts_mutex_);
          counts_.push_back(n);
        },
        *engine::IpAddress::parse(tv_addr));
    stop_ = std::make_shared<engine::StopFlag>(false);
    acceptor_ = std::thread([=, this, listener = std::move(listener)]() mutable {
      accept_loop(std::move(listener), slot_, fps_, target_, stop_, options);
    });
  }

  // Whether this process still holds the listener. Connecting to its port can't tell: once it is closed,
  // another test's listener may get the port, or a client bound to port 0 may connect to itself.
  bool listener_open() const {
    const std::string name = "socket:[" + std::to_string(listener_inode_) + "]";
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
      if (std::filesystem::read_symlink(fd.path(), error).string() == name) return true;
    }
    return false;
  }

  void stop() {
    if (!acceptor_.joinable()) return;
    stop_->exchange(true);
    wake_acceptor(port_);
    acceptor_.join();
  }

  // Connection threads are never joined; wait until each has let go of the shared records, so none
  // outlives the fixture it reports to.
  void TearDown() override {
    stop();
    if (target_) {
      EXPECT_TRUE(eventually([&] { return target_.use_count() == 1; }));
      counts();  // the use count is read relaxed: this lock orders the callbacks' writes before teardown
    }
  }

  std::unique_ptr<Client> client(const char* local = "127.0.0.1", int receive_buffer = 0) {
    return std::make_unique<Client>(local, address_, address_size_, receive_buffer);
  }

  // One whole exchange: send the request, close the writing side, read until the server closes.
  std::string exchange(std::string_view request, const char* local = "127.0.0.1") {
    auto c = client(local);
    c->send(request);
    c->end_writing();
    return c->read_all();
  }

  std::vector<std::uint64_t> counts() {
    std::lock_guard lock(counts_mutex_);
    return counts_;
  }

  LogCapture log_;
  std::uint16_t port_ = 0;
  ino_t listener_inode_ = 0;
  sockaddr_storage address_{};
  socklen_t address_size_ = 0;
  std::shared_ptr<engine::FrameSlot> slot_;
  std::shared_ptr<engine::StreamTarget> target_;
  std::shared_ptr<engine::StopFlag> stop_;
  std::thread acceptor_;
  std::mutex counts_mutex_;
  std::vector<std::uint64_t> counts_;
};

}  // namespace kirova::stream::testing
