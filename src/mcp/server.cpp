// The Server object: its folders and seams, the start-up clean-up of staging folders, the lookup of a
// user's face, and picking a tool by name.
#include "mcp/server.h"

#include <sys/stat.h>

#include <chrono>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "base/folder.h"
#include "base/log.h"
#include "faces/package.h"
#include "mcp/face_writing.h"
#include "mcp/outcome.h"
#include "mcp/tools.h"

namespace kirova::mcp {

namespace {

// Staging folders older than this are a crash's leftovers, not a tool run in progress of another copy.
constexpr std::chrono::hours stale_after{24};

void remove_staging_before(const std::filesystem::path& user_dir,
                           std::chrono::system_clock::time_point before) {
  auto listing = base::read_folder(user_dir);
  for (const auto& name : listing.names) {
    if (!name.starts_with(checking_prefix) && !name.starts_with(saving_prefix)) continue;
    struct stat info;
    auto path = user_dir / name;
    if (base::look(path, base::Links::keep, info) != 0 || !S_ISDIR(info.st_mode)) continue;
    if (std::chrono::system_clock::from_time_t(info.st_mtime) >= before) continue;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
}

}  // namespace

Server::Server(faces::FaceFolders folders, ServerSeams seams)
    : folders_(std::move(folders)), seams_(std::move(seams)) {
  if (!seams_.check) {
    seams_.check = [](const faces::FaceFolders& folders, const std::string& id, bool with_previews) {
      return check::check_face(folders, id, with_previews);
    };
  }
  if (!seams_.swap) seams_.swap = swap_folders;
  if (!seams_.now) seams_.now = [] { return std::chrono::steady_clock::now(); };
  if (seams_.batch_answer_bytes == 0) seams_.batch_answer_bytes = MAX_BATCH_ANSWER_MB << 20;
}

base::Result<std::shared_ptr<Server>> Server::open(std::string_view faces_dir,
                                                   std::string_view user_faces_dir, ServerSeams seams) {
  auto folders = KIROVA_TRY(faces::check_app_faces_dir(faces_dir, user_faces_dir));
  if (folders.user_faces_dir)
    remove_staging_before(*folders.user_faces_dir, std::chrono::system_clock::now() - stale_after);
  return std::make_shared<Server>(std::move(folders), std::move(seams));
}

const std::filesystem::path& Server::user_dir() const {
  if (!folders_.user_faces_dir) throw std::logic_error("the server always has a user folder");
  return *folders_.user_faces_dir;
}

void Server::remove_staging_left_before(std::chrono::system_clock::time_point before) const {
  if (folders_.user_faces_dir) remove_staging_before(*folders_.user_faces_dir, before);
}

base::Result<std::filesystem::path> Server::user_face_folder(std::string_view id) const {
  auto folder = user_dir() / id;
  if (!base::exists_here(folder))
    return base::fail(fmt::format("The user has no face \"{}\" (list_faces shows theirs).", id));
  KIROVA_TRY_CONTEXT(faces::check_user_folder(folder), fmt::format("face \"{}\"", id));
  return folder;
}

ToolOutcome Server::call_tool(std::string_view name, const nlohmann::json& arguments) const {
  base::Result<ToolOutcome> outcome = base::fail("no tool");
  if (name == "get_authoring_guide") {
    outcome = tool::get_authoring_guide();
  } else if (name == "get_context_schema") {
    outcome = tool::get_context_schema();
  } else if (name == "get_sample_context") {
    outcome = tool::get_sample_context(arguments);
  } else if (name == "list_faces") {
    outcome = tool::list_faces(*this);
  } else if (name == "get_face") {
    outcome = tool::get_face(*this, arguments);
  } else if (name == "check_face") {
    outcome = tool::check_face(*this, arguments);
  } else if (name == "save_face") {
    outcome = tool::save_face(*this, arguments);
  } else {
    throw std::logic_error(fmt::format("call_tool was given \"{}\", which the catalogue lacks", name));
  }
  if (!outcome) return error_outcome(outcome.error());
  return std::move(*outcome);
}

}  // namespace kirova::mcp
