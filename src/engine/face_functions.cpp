// The face and settings functions pass their calls on to the modules that own them.
#include "engine/face_functions.h"

#include <utility>

#include "care/care.h"
#include "clock/current.h"
#include "faces/delete.h"
#include "faces/library.h"
#include "sessions/remote/registry.h"
#include "sessions/remote/ssh_config.h"

namespace kirova::engine {

namespace {

faces::FaceFolders folders_of(const std::string& faces_dir,
                              const std::optional<std::string>& user_faces_dir) {
  faces::FaceFolders folders{.faces_dir = faces_dir, .user_faces_dir = std::nullopt};
  if (user_faces_dir) folders.user_faces_dir = *user_faces_dir;
  return folders;
}

}  // namespace

base::Result<std::vector<faces::FaceInfo>> list_faces(const std::string& faces_dir,
                                                      const std::optional<std::string>& user_faces_dir) {
  auto loaded = KIROVA_TRY(faces::list(folders_of(faces_dir, user_faces_dir)));
  std::vector<faces::FaceInfo> infos;
  infos.reserve(loaded.size());
  for (auto& face : loaded) infos.push_back(std::move(face.info));
  return infos;
}

CheckReport check_face(const std::string&, const std::string&, const std::string& face_id) {
  // The seam for the face checker: until it is built in, no face can pass.
  return CheckReport{
      .face_id = face_id,
      .passed = false,
      .findings = {CheckFinding{.level = CheckLevel::Error,
                                .rule = "checker",
                                .message = "the face checker is not part of this build",
                                .at = ""}},
      .previews = {},
  };
}

base::Result<void> delete_user_face(const std::string& faces_dir, const std::string& user_faces_dir,
                                    const std::string& face_id) {
  return faces::delete_user_face(folders_of(faces_dir, user_faces_dir), face_id);
}

std::vector<faces::OptionInfo> tv_care_options() { return care::options(); }

base::Result<void> set_date_time_format(clock::DateTimeFormat format) {
  return clock::set_format(std::move(format));
}

std::vector<sessions::AgentInfo> list_agents() { return sessions::agents(); }

base::Result<void> set_remote_hosts(const std::vector<RemoteHost>& hosts) {
  if (auto problem = sessions::remote::set_remote_hosts(hosts)) return base::fail(std::move(*problem));
  return {};
}

std::vector<HostStatus> remote_status() { return sessions::remote::process_registry()->status(); }

std::vector<std::string> ssh_config_hosts() { return sessions::remote::ssh_config_hosts(); }

}  // namespace kirova::engine
