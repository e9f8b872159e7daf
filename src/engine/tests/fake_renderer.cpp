// The loopback renderer: a few lines of state over the dlna tests' HTTP server.
#include "fake_renderer.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/socket.h"

namespace kirova::engine::testing {
namespace {

using dlna::testing::Answer;
using dlna::testing::http_answer;

std::string between(const std::string& text, const std::string& open, const std::string& close) {
  auto start = text.find(open);
  if (start == std::string::npos) return {};
  start += open.size();
  auto end = text.find(close, start);
  return end == std::string::npos ? std::string() : text.substr(start, end - start);
}

std::string unescape(std::string text) {
  for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
      text.replace(at, std::string_view(from).size(), to);
    }
  }
  return text;
}

std::string soap_answer(const std::string& action, const std::string& inner) {
  return http_answer(200,
                     fmt::format("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/"
                                 "soap/envelope/\"><s:Body><u:{0}Response xmlns:u=\"urn:schemas-upnp-org:"
                                 "service:AVTransport:1\">{1}</u:{0}Response></s:Body></s:Envelope>",
                                 action, inner));
}

}  // namespace

FakeRenderer::FakeRenderer(Options options) : options_(std::move(options)) {
  server_ = std::make_unique<dlna::testing::FakeHttpServer>(
      [this](const dlna::testing::Request& request) { return answer(request); });
}

FakeRenderer::~FakeRenderer() {
  server_.reset();
  end_pull();
}

std::string FakeRenderer::description_url() const { return server_->url("/description.xml"); }

void FakeRenderer::refuse(const std::string& action, const std::string& code) {
  std::lock_guard lock(mutex_);
  refusals_[action] = code;
}

void FakeRenderer::set_down(bool down) {
  std::lock_guard lock(mutex_);
  down_ = down;
}

void FakeRenderer::set_playing(std::string state, std::string uri) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
  uri_ = std::move(uri);
}

std::vector<std::string> FakeRenderer::actions() const {
  std::lock_guard lock(mutex_);
  return actions_;
}

bool FakeRenderer::received(std::string_view action) const {
  std::lock_guard lock(mutex_);
  return std::ranges::find(actions_, action) != actions_.end();
}

std::string FakeRenderer::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::string FakeRenderer::uri() const {
  std::lock_guard lock(mutex_);
  return uri_;
}

std::string FakeRenderer::metadata() const {
  std::lock_guard lock(mutex_);
  return metadata_;
}

Answer FakeRenderer::answer(const dlna::testing::Request& request) {
  std::unique_lock lock(mutex_);
  if (down_) return Answer(http_answer(503, ""));
  if (request.method == "GET") {
    return Answer(http_answer(
        200,
        fmt::format("<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
                    "<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
                    "<friendlyName>{}</friendlyName><UDN>{}</UDN><serviceList><service><serviceType>"
                    "urn:schemas-upnp-org:service:AVTransport:1</serviceType><controlURL>/ctl</controlURL>"
                    "</service></serviceList></device></root>",
                    options_.name, options_.udn)));
  }
  const std::string action = between(request.head, "AVTransport:1#", "\"");
  actions_.push_back(action);
  if (auto refused = refusals_.find(action); refused != refusals_.end()) {
    return Answer(http_answer(
        500, fmt::format("<s:Envelope><s:Body><s:Fault><detail><UPnPError><errorCode>{}</errorCode>"
                         "<errorDescription>Refused by test</errorDescription></UPnPError></detail>"
                         "</s:Fault></s:Body></s:Envelope>",
                         refused->second)));
  }
  if (action == "SetAVTransportURI") {
    uri_ = unescape(between(request.body, "<CurrentURI>", "</CurrentURI>"));
    metadata_ = unescape(between(request.body, "<CurrentURIMetaData>", "</CurrentURIMetaData>"));
    state_ = "STOPPED";
  } else if (action == "Play") {
    state_ = "PLAYING";
    if (options_.pull_stream) {
      const std::string url = uri_;
      lock.unlock();
      start_pull(url);
      lock.lock();
    }
  } else if (action == "Stop") {
    state_ = "STOPPED";
    lock.unlock();
    end_pull();
    lock.lock();
  } else if (action == "GetTransportInfo") {
    return Answer(soap_answer(action, fmt::format("<CurrentTransportState>{}</CurrentTransportState>"
                                                  "<CurrentTransportStatus>OK</CurrentTransportStatus>",
                                                  state_)));
  } else if (action == "GetMediaInfo") {
    return Answer(soap_answer(action, fmt::format("<CurrentURI>{}</CurrentURI>", uri_)));
  }
  return Answer(soap_answer(action, ""));
}

void FakeRenderer::start_pull(const std::string& url) {
  std::lock_guard lock(pull_mutex_);
  end_pull_locked();
  // "http://a.b.c.d:port/path"
  auto rest = url.substr(url.find("//") + 2);
  auto colon = rest.find(':');
  auto slash = rest.find('/');
  if (colon == std::string::npos || slash == std::string::npos) return;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<std::uint16_t>(std::stoi(rest.substr(colon + 1, slash - colon - 1))));
  if (::inet_pton(AF_INET, rest.substr(0, colon).c_str(), &peer.sin_addr) != 1) return;
  const std::string request =
      fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\n\r\n", rest.substr(slash), rest.substr(0, slash));
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto stalled = std::make_shared<std::atomic<bool>>(false);
  pull_stop_ = stop;
  pull_stalled_ = stalled;
  puller_ = std::thread([peer, request, stop, stalled, streamed = streamed_] {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // A television's buffer is a few seconds of the stream: one that stops reading is soon full.
    const int buffer_size = 16 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof buffer_size);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
        base::send_all(fd, request)) {
      char buffer[64 * 1024];
      while (!stop->load()) {
        if (stalled->load()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          continue;
        }
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) continue;
        auto got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        *streamed += static_cast<std::uint64_t>(got);
      }
    }
    ::close(fd);
  });
}

void FakeRenderer::stall_pull() {
  std::lock_guard lock(pull_mutex_);
  if (pull_stalled_) pull_stalled_->store(true);
}

void FakeRenderer::end_pull() {
  std::lock_guard lock(pull_mutex_);
  end_pull_locked();
}

void FakeRenderer::end_pull_locked() {
  if (pull_stop_) pull_stop_->store(true);
  if (puller_.joinable()) puller_.join();
  pull_stop_.reset();
}

std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

}  // namespace kirova::engine::testing
