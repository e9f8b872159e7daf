// A small HTTP/1.1 client for talking to a renderer: plain-HTTP GET and POST to IP literals, one
// connection per request, an overall time limit per request and a bound on every answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "dlna/net.h"

namespace kirova::dlna {

using Headers = std::vector<std::pair<std::string, std::string>>;

// "http://host[:port]/path" split up. The host is kept as written ("192.0.2.1", "[::1]").
struct Url {
  std::string host;
  IpAddress ip;
  std::uint16_t port = 80;
  std::string target;  // the path and query, "/" when the URL has none
};

// Only plain HTTP to an IP literal is accepted: a renderer is addressed by what it announced,
// and a host name would make the client look names up on the network.
base::Result<Url> parse_url(std::string_view text);

struct HttpResponse {
  std::uint16_t status = 0;
  Headers headers;  // as received, in order
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
};

class HttpClient {
 public:
  static constexpr std::size_t kMaxBody = 1 << 20;
  static constexpr std::size_t kMaxHead = 64 * 1024;

  explicit HttpClient(std::chrono::milliseconds default_limit = std::chrono::seconds(10),
                      std::size_t max_body = kMaxBody)
      : default_limit_(default_limit), max_body_(max_body) {}

  // Error statuses come back as responses; only failures to connect, send or receive (the time
  // limit passing included) and answers over the bounds are errors.
  base::Result<HttpResponse> get(std::string_view url,
                                 std::optional<std::chrono::milliseconds> limit = std::nullopt) const;
  base::Result<HttpResponse> post(std::string_view url, const Headers& headers, std::string_view body,
                                  std::optional<std::chrono::milliseconds> limit = std::nullopt) const;

  std::chrono::milliseconds default_limit() const { return default_limit_; }

 private:
  base::Result<HttpResponse> request(std::string_view method, std::string_view url, const Headers& headers,
                                     std::optional<std::string_view> body,
                                     std::optional<std::chrono::milliseconds> limit) const;

  std::chrono::milliseconds default_limit_;
  std::size_t max_body_;
};

}  // namespace kirova::dlna
