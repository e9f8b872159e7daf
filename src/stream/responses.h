// The server's responses, byte for byte.
#pragma once

#include <string_view>

namespace kirova::stream {

// The stream head carries the same content type ("video/mpeg") and DLNA content features as the
// television is told in the stream's metadata.
inline constexpr std::string_view LIVE_HEAD =
    "HTTP/1.1 200 OK\r\nContent-Type: video/mpeg\r\ntransferMode.dlna.org: Streaming\r\n"
    "contentFeatures.dlna.org: "
    "DLNA.ORG_OP=00;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000\r\n"
    "Connection: close\r\n\r\n";
inline constexpr std::string_view NOT_FOUND = "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view FORBIDDEN = "HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\n";
// For a peer that finds every connection slot taken.
inline constexpr std::string_view UNAVAILABLE =
    "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n\r\n";

}  // namespace kirova::stream
