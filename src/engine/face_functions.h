// The core's free functions around faces and settings: listing and deleting faces, the face check, TV
// care's options, the context schema and sample, the clock format, the agents and the remote hosts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "clock/format.h"
#include "engine/check_report.h"
#include "engine/context_texts.h"  // context_schema, sample_context
#include "faces/info.h"
#include "sessions/agents.h"
#include "sessions/remote/host.h"

namespace kirova::engine {

// A remote host to follow, and its connection as the remote hosts registry reports it.
using RemoteHost = sessions::remote::RemoteHost;
using HostState = sessions::remote::HostState;
using HostStatus = sessions::remote::HostStatus;

base::Result<std::vector<faces::FaceInfo>> list_faces(const std::string& faces_dir,
                                                      const std::optional<std::string>& user_faces_dir);

// The face checker's report on one face of the user's, with previews. Never an error: every problem,
// a face that doesn't load included, is a finding. It draws several frames per style, so callers keep it
// off their main thread.
CheckReport check_face(const std::string& faces_dir, const std::string& user_faces_dir,
                       const std::string& face_id);

base::Result<void> delete_user_face(const std::string& faces_dir, const std::string& user_faces_dir,
                                    const std::string& face_id);

std::vector<faces::OptionInfo> tv_care_options();
base::Result<void> set_date_time_format(clock::DateTimeFormat format);
std::vector<sessions::AgentInfo> list_agents();

// Follows the enabled hosts; the first refused host's message fails the whole list and changes nothing.
base::Result<void> set_remote_hosts(const std::vector<RemoteHost>& hosts);
// The remote hosts' connections, in the order of the last set_remote_hosts; empty before it.
std::vector<HostStatus> remote_status();
// The single-host aliases of ~/.ssh/config and its includes, for Settings to suggest.
std::vector<std::string> ssh_config_hosts();

}  // namespace kirova::engine
