// Socket routines shared by the stream server and the face tools server.
// Linux has no SO_NOSIGPIPE: every write to a socket goes through send_all with MSG_NOSIGNAL.
#pragma once

#include <string_view>

#include "base/error.h"

namespace kirova::base {

// Makes sure writes to a peer that has gone fail with EPIPE instead of raising SIGPIPE. Here
// that is done per write (MSG_NOSIGNAL), so this only checks that `fd` is a usable socket: true
// when it is; otherwise false, after the line "[http] SO_NOSIGPIPE: <reason>" unless the reason
// is EINVAL.
bool set_no_sigpipe(int fd);

// Sends every byte, retrying short writes and EINTR; never raises SIGPIPE.
Result<void> send_all(int fd, std::string_view bytes);
// The same, giving the errno of the send that failed (0 once all is sent), for callers that tell one
// failure from another.
int send_all_errno(int fd, std::string_view bytes);

}  // namespace kirova::base
