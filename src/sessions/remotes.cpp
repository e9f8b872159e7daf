// The process-wide remote hosts registry as the scan sees it. No registry is built in yet, so there is none;
// the registry's module replaces this with the one it creates on first use.
#include "sessions/remotes.h"

namespace kirova::sessions {

std::shared_ptr<RemoteSessions> process_remotes() { return nullptr; }

}  // namespace kirova::sessions
