// A one-shot peer on 127.0.0.1 for fuzz targets whose code under test reads from a socket it connects to:
// it takes one connection, reads the request head, answers with the fuzz input and closes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace kirova::fuzz {

class LoopbackPeer {
 public:
  explicit LoopbackPeer(std::string answer);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  // "http://127.0.0.1:<port>" followed by `path`; empty when no socket could be opened.
  std::string url(std::string_view path) const;

 private:
  void serve();

  std::string answer_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// A connected pair of stream sockets with `bytes` already sent on one end and that end shut for writing:
// the other end (returned; the caller closes it) reads them and then the end of the stream. -1 on failure.
int socket_holding(std::string_view bytes);

}  // namespace kirova::fuzz
