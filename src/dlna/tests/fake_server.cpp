// The loopback test peers.
#include "fake_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <stdexcept>

#include "base/socket.h"

namespace kirova::dlna::testing {

// Gives the tests a small HTTP server and a UDP responder, each on a port the system picks and
// served by threads of its own. FakeHttpServer accepts on one thread and starts another for each
// connection, which reads a single request, records it, asks the handler and sends the answer in
// pieces. FakeSsdpResponder waits for one datagram and answers its sender. What the threads record
// is guarded by mutex_, and both destructors wake and join their threads before closing the
// sockets.
std::string http_answer(int status, std::string_view body, std::string_view content_type) {
  return fmt::format("HTTP/1.1 {} X\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                     status, content_type, body.size(), body);
}

FakeHttpServer::FakeHttpServer(Handler handler, const std::string& address)
    : handler_(std::move(handler)), address_(address) {
  // An address with a colon is IPv6 (its URL writes it in brackets).
  const bool v6 = address.find(':') != std::string::npos;
  listener_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so bind picks a free one; getsockname reads it back below for port_ and
  // url().
  sockaddr_storage local{};
  socklen_t size = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (v6) {
    auto& local6 = reinterpret_cast<sockaddr_in6&>(local);
    local6.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, address.c_str(), &local6.sin6_addr);
  } else {
    auto& local4 = reinterpret_cast<sockaddr_in&>(local);
    local4.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &local4.sin_addr);
  }
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // A failed socket() also ends here, because bind on -1 fails. The destructor does not run after
  // this throw, hence the close.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&local), size) != 0 || ::listen(listener_, 16) != 0) {
    ::close(listener_);
    throw std::runtime_error("fake server cannot listen");
  }
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &size);
  port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(local).sin6_port
                   : reinterpret_cast<sockaddr_in&>(local).sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeHttpServer::~FakeHttpServer() {
  // Set before mutex_ is taken: a worker that still saw false is then already waiting when
  // notify_all runs. The shutdowns end blocked accept and recv calls, and the acceptor is joined
  // first because it adds to workers_.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  acceptor_.join();
  for (auto& worker : workers_) worker.join();
  ::close(listener_);
}

std::string FakeHttpServer::url(std::string_view path) const {
  if (address_.find(':') != std::string::npos) return fmt::format("http://[{}]:{}{}", address_, port_, path);
  return fmt::format("http://{}:{}{}", address_, port_, path);
}

std::vector<Request> FakeHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeHttpServer::accept_loop() {
  while (!stopping_) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(mutex_);
    open_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void FakeHttpServer::serve(int fd) {
  std::string data;
  char chunk[65536];
  Request request;
  // Read the head, then a body of Content-Length bytes.
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return;
    data.append(chunk, got);
  }
  request.head = data.substr(0, head_end);
  std::size_t length = 0;
  // Starting at the first line break skips the request line. For Content-Length: 12 the text after
  // the 15 matched characters is a space and 12, and stoul skips the space.
  for (auto at = request.head.find("\r\n"); at != std::string::npos; at = request.head.find("\r\n", at + 2)) {
    auto line = request.head.substr(at + 2, request.head.find("\r\n", at + 2) - at - 2);
    if (line.size() > 15 && strncasecmp(line.c_str(), "content-length:", 15) == 0)
      length = std::stoul(line.substr(15));
  }
  while (data.size() < head_end + 4 + length) {
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    data.append(chunk, got);
  }
  request.body = data.substr(head_end + 4);
  auto first_space = request.head.find(' ');
  request.method = request.head.substr(0, first_space);
  // In GET /d.xml HTTP/1.1 the spaces are at 3 and 10, so the target is the 10 - 3 - 1 = 6
  // characters from 4.
  request.target =
      request.head.substr(first_space + 1, request.head.find(' ', first_space + 1) - first_space - 1);
  {
    // Recorded before the handler runs, so a request is visible even if its answer never comes.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  auto answer = handler_(request);
  std::string_view rest = answer.bytes;
  // A chunk of 0 sends everything at once; with 4, ten bytes go as 4, 4 and 2, with a pause
  // between pieces but none after the last.
  std::size_t piece = answer.chunk > 0 ? answer.chunk : rest.size();
  while (!rest.empty() && !stopping_) {
    auto now = rest.substr(0, piece);
    if (!base::send_all(fd, now)) break;
    rest.remove_prefix(now.size());
    if (!rest.empty()) {
      std::unique_lock lock(mutex_);
      stopped_.wait_for(lock, answer.pause, [this] { return stopping_.load(); });
    }
  }
  if (answer.hold) {
    std::unique_lock lock(mutex_);
    stopped_.wait(lock, [this] { return stopping_.load(); });
  }
  ::shutdown(fd, SHUT_WR);
  // Let the client read everything before the socket goes.
  pollfd entry{fd, POLLIN, 0};
  // Closing with unread bytes could reset the connection and lose the answer. The loop ends when
  // the client closes or stays quiet for a second.
  while (::poll(&entry, 1, 1000) > 0 && ::recv(fd, chunk, sizeof chunk, 0) > 0) {
  }
  std::lock_guard lock(mutex_);
  // Removed and closed under the lock, so the destructor cannot shut down a number the system has
  // given to another socket.
  std::erase(open_, fd);
  ::close(fd);
}

FakeSsdpResponder::FakeSsdpResponder(std::vector<std::string> answers, std::chrono::milliseconds delay,
                                     std::vector<FromHost> from_others) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
  socklen_t size = sizeof local;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
  port_ = ntohs(local.sin_port);
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("FakeSsdpResponder: no pipe");
  thread_ = std::thread([this, answers = std::move(answers), delay, from_others = std::move(from_others)] {
    // Waits for the search until it comes or the responder goes away, however late a busy machine sends it.
    pollfd entries[] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // No byte is written to the pipe: closing its other end in the destructor makes this poll
    // return, and without POLLIN on fd_ the thread leaves.
    if (::poll(entries, 2, -1) <= 0 || !(entries[0].revents & POLLIN)) return;
    char buffer[2048];
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    ssize_t got = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
    if (got < 0) return;
    {
      std::lock_guard lock(mutex_);
      received_.assign(buffer, got);
    }
    std::this_thread::sleep_for(delay);
    for (const auto& answer : answers) {
      ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), from_size);
    }
    // Each of these goes out from a socket bound to its host, so the searcher sees that address as
    // the sender and not the responder's.
    for (const auto& [host, answer] : from_others) {
      int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in sender{};
      sender.sin_family = AF_INET;
      ::inet_pton(AF_INET, host.c_str(), &sender.sin_addr);
      ::bind(fd, reinterpret_cast<sockaddr*>(&sender), sizeof sender);
      ::sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), from_size);
      ::close(fd);
    }
  });
}

FakeSsdpResponder::~FakeSsdpResponder() {
  ::close(wake_[1]);
  thread_.join();
  ::close(wake_[0]);
  ::close(fd_);
}

std::string FakeSsdpResponder::address() const { return fmt::format("127.0.0.1:{}", port_); }

std::string FakeSsdpResponder::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

}  // namespace kirova::dlna::testing
