// Test peers on loopback (or inside a test's own network namespace): a small HTTP server whose
// answers each test writes byte for byte, and an SSDP responder that answers one search.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kirova::dlna::testing {

struct Request {
  std::string method;
  std::string target;
  std::string head;  // the request line and headers as received
  std::string body;
};

// The raw bytes to answer with; `hold` keeps the connection open after them, without another word,
// until the server goes away (a renderer that stalls or never answers).
// `chunk` above 0 sends the bytes in pieces of that size with `pause` between them, as a live
// stream arrives.
struct Answer {
  Answer(std::string bytes, bool hold = false) : bytes(std::move(bytes)), hold(hold) {}
  std::string bytes;
  bool hold;
  std::size_t chunk = 0;
  std::chrono::milliseconds pause{0};
};
inline Answer silence() { return Answer("", true); }

using Handler = std::function<Answer(const Request&)>;

std::string http_answer(int status, std::string_view body, std::string_view content_type = "text/xml");

class FakeHttpServer {
 public:
  explicit FakeHttpServer(Handler handler, const std::string& address = "127.0.0.1");
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const;
  std::vector<Request> requests() const;

 private:
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  std::string address_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::vector<Request> requests_;
  std::vector<int> open_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// Answers the first datagram it receives with each of `answers`, sent from its own socket, then
// with each of `from_others`, sent from a socket on the address it names (other hosts on the network:
// 127.0.0.2 and so on).
class FakeSsdpResponder {
 public:
  using FromHost = std::pair<std::string, std::string>;  // the sender's address, the answer
  explicit FakeSsdpResponder(std::vector<std::string> answers, std::chrono::milliseconds delay = {},
                             std::vector<FromHost> from_others = {});
  ~FakeSsdpResponder();

  std::string address() const;   // "127.0.0.1:<port>"
  std::string received() const;  // the datagram that arrived, once it has

 private:
  int fd_ = -1;
  int wake_[2] = {-1, -1};  // closed to end the wait for a search
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

}  // namespace kirova::dlna::testing
