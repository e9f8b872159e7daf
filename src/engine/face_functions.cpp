// The face and settings functions pass their calls on to the modules that own them (the face check to
// the checker, whose report becomes the interface's records).
#include "engine/face_functions.h"

#include <utility>

#include "care/care.h"
#include "check/check.h"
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

CheckReport check_face(const std::string& faces_dir, const std::string& user_faces_dir,
                       const std::string& face_id) {
  return check::into_interface(check::check_face(folders_of(faces_dir, user_faces_dir), face_id, true));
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
