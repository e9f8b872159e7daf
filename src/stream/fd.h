// The stream server's name for the core's owned descriptor (base/unique_fd.h).
#pragma once

#include "base/unique_fd.h"

namespace kirova::stream {

using base::UniqueFd;

}  // namespace kirova::stream
