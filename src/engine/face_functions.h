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
#include "engine/context_texts.h"  // context_schema, sample_context
#include "faces/info.h"
#include "sessions/agents.h"

namespace kirova::engine {

enum class CheckLevel { Error, Warning };

struct CheckFinding {
  CheckLevel level = CheckLevel::Error;
  std::string rule;
  std::string message;
  std::string at;
  bool operator==(const CheckFinding&) const = default;
};

struct CheckPreview {
  std::string style_id;
  std::string state;  // the situation's name
  std::vector<std::uint8_t> jpeg;
  bool operator==(const CheckPreview&) const = default;
};

struct CheckReport {
  std::string face_id;
  bool passed = false;  // no finding at the level Error
  std::vector<CheckFinding> findings;
  std::vector<CheckPreview> previews;
  bool operator==(const CheckReport&) const = default;
};

enum class HostState { Connecting, Connected, Unreachable, AuthFailed };

// One remote host's connection, as the remote hosts registry reports it.
struct HostStatus {
  std::string alias;
  HostState state = HostState::Connecting;
  std::optional<std::chrono::system_clock::time_point> last_seen;
  std::optional<std::string> error;
  bool operator==(const HostStatus&) const = default;
};

base::Result<std::vector<faces::FaceInfo>> list_faces(const std::string& faces_dir,
                                                      const std::optional<std::string>& user_faces_dir);

// Never an error: every problem is a finding. The face checker isn't part of this program yet, so the
// report says so in one finding and does not pass.
CheckReport check_face(const std::string& faces_dir, const std::string& user_faces_dir,
                       const std::string& face_id);

base::Result<void> delete_user_face(const std::string& faces_dir, const std::string& user_faces_dir,
                                    const std::string& face_id);

std::vector<faces::OptionInfo> tv_care_options();
base::Result<void> set_date_time_format(clock::DateTimeFormat format);
std::vector<sessions::AgentInfo> list_agents();

// The remote hosts' connections; empty while no remote hosts registry is part of the program.
std::vector<HostStatus> remote_status();

}  // namespace kirova::engine
