// The cast's TCP listener for the stream server, bound on every IPv4 address.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/unique_fd.h"

namespace kirova::engine {

struct StreamListener {
  base::UniqueFd fd;
  std::uint16_t port = 0;  // the bound one: the system's choice when 0 was asked for
};

// Binds 0.0.0.0:`port` and listens. Fails with "port {}: {}" (the port as asked, the system's text),
// or with the system's error when the bound port cannot be read.
base::Result<StreamListener> bind_stream_listener(std::uint16_t port);

}  // namespace kirova::engine
