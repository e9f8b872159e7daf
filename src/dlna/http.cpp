// The renderer's HTTP client: connect, send and read under one deadline, bounded answers.
#include "dlna/http.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "base/deadline_reader.h"
#include "base/log.h"
#include "dlna/xml.h"

namespace kirova::dlna {
namespace {

using Clock = std::chrono::steady_clock;

// Made at each use rather than held in a static: discovery threads may still be reading when the
// process's statics are destroyed at exit.
base::Error timed_out() { return base::Error("timed out"); }

// Waits for `events` on the socket until the deadline; fails when it passes.
base::Result<void> wait_for(int fd, short events, Clock::time_point deadline) {
  return base::wait_until_ready(fd, events, deadline, timed_out(), os_error);
}

// One connection's reading side: bytes arrive into `buffer_`, consumed from the front.
class Reader {
 public:
  Reader(int fd, Clock::time_point deadline) : socket_(fd, deadline, timed_out(), os_error) {}

  // Reads more bytes; false at the end of the stream.
  base::Result<bool> fill() {
    char chunk[16384];
    const std::size_t got = KIROVA_TRY(socket_.read(chunk, sizeof chunk));
    buffer_.append(chunk, got);
    return got > 0;
  }

  // Reads one line ended by LF (a CR before it dropped), at most `limit` bytes.
  base::Result<std::string> line(std::size_t limit) {
    for (;;) {
      auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string text = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        return text;
      }
      if (buffer_.size() > limit) return base::fail("answer line too long");
      if (!KIROVA_TRY(fill())) return base::fail("connection closed before the answer ended");
    }
  }

  base::Result<std::string> exactly(std::size_t count) {
    while (buffer_.size() < count) {
      if (!KIROVA_TRY(fill())) return base::fail("connection closed before the answer ended");
    }
    std::string bytes = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return bytes;
  }

  // Everything up to the end of the stream, failing past `limit` bytes.
  base::Result<std::string> rest(std::size_t limit) {
    while (KIROVA_TRY(fill())) {
      if (buffer_.size() > limit) return base::fail(fmt::format("answer body is over {} bytes", limit));
    }
    if (buffer_.size() > limit) return base::fail(fmt::format("answer body is over {} bytes", limit));
    return std::move(buffer_);
  }

 private:
  base::DeadlineReader socket_;
  std::string buffer_;
};

base::Result<Fd> connect_to(const Url& url, Clock::time_point deadline) {
  Fd fd(::socket(url.ip.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return base::fail(os_error(errno));
  auto address = socket_address(url.ip, url.port);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), socket_address_size(url.ip)) != 0) {
    if (errno != EINPROGRESS) return base::fail(os_error(errno));
    KIROVA_TRY(wait_for(fd.get(), POLLOUT, deadline));
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) return base::fail(os_error(error));
  }
  return fd;
}

base::Result<void> send_all_until(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    KIROVA_TRY(wait_for(fd, POLLOUT, deadline));
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return base::fail(os_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

base::Result<std::size_t> parse_size(std::string_view text, int base) {
  std::size_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return base::fail(fmt::format("bad length \"{}\"", base::peer_text(text)));
  }
  return value;
}

base::Result<std::string> read_chunked(Reader& reader, std::size_t max_body) {
  std::string body;
  for (;;) {
    std::string size_line = KIROVA_TRY(reader.line(HttpClient::kMaxHead));
    std::string_view size_text = trim(std::string_view(size_line).substr(0, size_line.find(';')));
    std::size_t size = KIROVA_TRY(parse_size(size_text, 16));
    if (size == 0) break;
    if (size > max_body - body.size())
      return base::fail(fmt::format("answer body is over {} bytes", max_body));
    body += KIROVA_TRY(reader.exactly(size));
    if (!KIROVA_TRY(reader.line(2)).empty()) return base::fail("bad chunk end");
  }
  // Trailers end with an empty line.
  std::size_t trailer_bytes = 0;
  for (;;) {
    std::string trailer = KIROVA_TRY(reader.line(HttpClient::kMaxHead));
    if (trailer.empty()) break;
    trailer_bytes += trailer.size();
    if (trailer_bytes > HttpClient::kMaxHead) return base::fail("answer trailers too long");
  }
  return body;
}

// Reads the status line and headers of one answer.
base::Result<HttpResponse> read_head(Reader& reader) {
  HttpResponse response;
  std::string status_line = KIROVA_TRY(reader.line(HttpClient::kMaxHead));
  // "HTTP/1.1 200 OK"
  if (!status_line.starts_with("HTTP/") || status_line.size() < 12 || status_line[8] != ' ') {
    return base::fail("not an HTTP answer");
  }
  std::uint16_t status = 0;
  auto code = std::string_view(status_line).substr(9, 3);
  auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), status);
  if (error != std::errc() || end != code.data() + code.size() || status < 100 || status > 999) {
    return base::fail("not an HTTP answer");
  }
  response.status = status;
  std::size_t head_bytes = status_line.size();
  for (;;) {
    std::string line = KIROVA_TRY(reader.line(HttpClient::kMaxHead));
    if (line.empty()) break;
    head_bytes += line.size();
    if (head_bytes > HttpClient::kMaxHead) return base::fail("answer headers too long");
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    response.headers.emplace_back(std::string(trim(std::string_view(line).substr(0, colon))),
                                  std::string(trim(std::string_view(line).substr(colon + 1))));
  }
  return response;
}

}  // namespace

base::Result<Url> parse_url(std::string_view text) {
  constexpr std::string_view scheme = "http://";
  if (text.size() < scheme.size() || !ascii_iequals(text.substr(0, scheme.size()), scheme)) {
    return base::fail(fmt::format("\"{}\" is not an http URL", base::peer_text(text)));
  }
  auto rest = text.substr(scheme.size());
  auto slash = rest.find_first_of("/?#");
  auto authority = rest.substr(0, slash);
  Url url;
  // A query right after the host ("http://h?x") still needs its "/".
  url.target = "/";
  if (slash != std::string_view::npos) url.target.append(rest.substr(slash + (rest[slash] == '/' ? 1 : 0)));
  if (auto hash = url.target.find('#'); hash != std::string::npos) url.target.resize(hash);
  if (authority.find('@') != std::string_view::npos) {
    return base::fail(fmt::format("\"{}\" carries user information", base::peer_text(text)));
  }
  std::string_view host;
  std::string_view port;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos)
      return base::fail(fmt::format("\"{}\" has a bad host", base::peer_text(text)));
    host = authority.substr(0, close + 1);
    url.ip = KIROVA_TRY(parse_ip(authority.substr(1, close - 1)));
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':')
        return base::fail(fmt::format("\"{}\" has a bad host", base::peer_text(text)));
      port = after.substr(1);
    }
  } else {
    auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    // A host name fails as the address parser words it; an IPv6 literal needs its brackets.
    url.ip = KIROVA_TRY(parse_ip(host));
    if (url.ip.family != AF_INET)
      return base::fail(fmt::format("host \"{}\" is not an IP address", base::peer_text(host)));
  }
  url.host = std::string(host);
  if (!port.empty()) {
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), url.port);
    if (error != std::errc() || end != port.data() + port.size() || url.port == 0) {
      return base::fail(fmt::format("\"{}\" has a bad port", base::peer_text(text)));
    }
  }
  return url;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii_iequals(key, name)) return value;
  }
  return std::nullopt;
}

base::Result<HttpResponse> HttpClient::get(std::string_view url,
                                           std::optional<std::chrono::milliseconds> limit) const {
  return request("GET", url, {}, std::nullopt, limit);
}

base::Result<HttpResponse> HttpClient::post(std::string_view url, const Headers& headers,
                                            std::string_view body,
                                            std::optional<std::chrono::milliseconds> limit) const {
  return request("POST", url, headers, body, limit);
}

base::Result<HttpResponse> HttpClient::request(std::string_view method, std::string_view url_text,
                                               const Headers& headers, std::optional<std::string_view> body,
                                               std::optional<std::chrono::milliseconds> limit) const {
  auto context = fmt::format("{} {}", method, url_text);
  auto url = base::with_context(parse_url(url_text), context);
  if (!url) return std::unexpected(url.error());
  auto deadline = Clock::now() + limit.value_or(default_limit_);

  std::string head = fmt::format("{} {} HTTP/1.1\r\nHost: {}", method, url->target, url->host);
  if (url->port != 80) head += fmt::format(":{}", url->port);
  head += "\r\nUser-Agent: Lumetra/1.0 UPnP/1.0 DLNADOC/1.50\r\nConnection: close\r\n";
  for (const auto& [name, value] : headers) head += fmt::format("{}: {}\r\n", name, value);
  if (body) head += fmt::format("Content-Length: {}\r\n", body->size());
  head += "\r\n";

  auto exchange = [&]() -> base::Result<HttpResponse> {
    Fd fd = KIROVA_TRY(connect_to(*url, deadline));
    KIROVA_TRY(send_all_until(fd.get(), head, deadline));
    if (body) KIROVA_TRY(send_all_until(fd.get(), *body, deadline));
    Reader reader(fd.get(), deadline);
    HttpResponse response = KIROVA_TRY(read_head(reader));
    // Interim answers (100 Continue and the like) come before the real one.
    while (response.status >= 100 && response.status < 200) response = KIROVA_TRY(read_head(reader));
    if (response.status == 204 || response.status == 304) return response;
    auto encoding = response.header("Transfer-Encoding");
    auto length = response.header("Content-Length");
    if (encoding && !ascii_iequals(trim(*encoding), "identity")) {
      if (!ascii_iequals(trim(*encoding), "chunked"))
        return base::fail(fmt::format("unknown encoding \"{}\"", base::peer_text(*encoding)));
      response.body = KIROVA_TRY(read_chunked(reader, max_body_));
    } else if (length) {
      std::size_t size = KIROVA_TRY(parse_size(trim(*length), 10));
      if (size > max_body_) return base::fail(fmt::format("answer body is over {} bytes", max_body_));
      response.body = KIROVA_TRY(reader.exactly(size));
    } else {
      response.body = KIROVA_TRY(reader.rest(max_body_));
    }
    return response;
  };
  return base::with_context(exchange(), context);
}

}  // namespace kirova::dlna
