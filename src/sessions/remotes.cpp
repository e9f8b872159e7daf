// The scan's seam when the remote hosts module (src/sessions/remote) is left out of a build: there is no
// registry. That module defines this function itself, returning the registry it makes on first use.
#include "sessions/remotes.h"

namespace kirova::sessions {

std::shared_ptr<RemoteSessions> process_remotes() { return nullptr; }

}  // namespace kirova::sessions
