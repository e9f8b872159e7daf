// Deleting a face of the user's through a ".lumetra-deleting-" folder, with sweep and roll-back.
#include "faces/delete.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "base/file.h"
#include "base/folder.h"
#include "base/utf8.h"

namespace kirova::faces {

namespace {

constexpr std::string_view deleting_prefix = ".lumetra-deleting-";
// Earlier builds named their temporary folders so; they are swept too.
constexpr std::array<std::string_view, 2> leftover_prefixes = {".lumetra-deleting-", ".kirova-deleting-"};

base::Result<void> remove_tree(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) return base::fail(base::system_error(error).context(path.string()));
  return {};
}

// Leftovers of deletes that couldn't finish; whatever fails here is left for the next sweep.
void sweep(const std::filesystem::path& user_dir) {
  for (const auto& name : base::read_folder(user_dir).names) {
    std::string text = base::lossy_utf8(name);
    for (auto prefix : leftover_prefixes) {
      if (text.starts_with(prefix)) {
        (void)remove_tree(user_dir / name);
        break;
      }
    }
  }
}

// A new, empty folder with a random name beside the faces; a taken name is drawn again.
base::Result<std::filesystem::path> make_temporary_folder(const std::filesystem::path& user_dir) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto folder = user_dir / (std::string(deleting_prefix) + base::random_name(6));
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    if (errno != EEXIST) return base::fail(base::errno_error(errno));
  }
  return base::fail(base::errno_error(EEXIST));
}

base::Result<void> remove_entry(const std::filesystem::path& entry, bool is_folder) {
  if (is_folder) return remove_tree(entry);
  if (::unlink(entry.c_str()) != 0) return base::fail(base::errno_error(errno).context(entry.string()));
  return {};
}

}  // namespace

base::Result<void> remove_face_folder(const std::filesystem::path& folder) {
  return internal::remove_face_folder(folder, remove_entry);
}

base::Result<void> delete_user_face(const FaceFolders& folders, std::string_view face_id) {
  return internal::delete_user_face(folders, face_id, remove_face_folder);
}

namespace internal {

base::Result<void> remove_face_folder(const std::filesystem::path& folder, const RemoveEntry& remove_entry) {
  auto listing = base::read_folder(folder);
  if (listing.open_error) return base::fail(base::errno_error(listing.open_error));
  if (listing.read_error) return base::fail(base::errno_error(listing.read_error));
  for (const auto& name : listing.names) {
    if (name == "face.toml") continue;
    const auto entry = folder / name;
    struct stat info;
    if (int error = base::look(entry, base::Links::keep, info))
      return base::fail(base::errno_error(error).context(entry.string()));
    KIROVA_TRY(remove_entry(entry, S_ISDIR(info.st_mode)));
  }
  return remove_entry(folder, true);
}

base::Result<void> delete_user_face(const FaceFolders& folders, std::string_view face_id,
                                    const RemoveFolder& remove) {
  KIROVA_TRY(check_id("face", face_id));
  if (!folders.user_faces_dir) return base::fail("there's no folder of your own faces");
  if (folder_has(folders.faces_dir, face_id)) {
    return base::fail(fmt::format("\"{}\" is one of the app's own faces, which can't be deleted", face_id));
  }
  const auto& user_dir = *folders.user_faces_dir;
  sweep(user_dir);

  const auto face_path = user_dir / face_id;
  const std::string context = "deleting " + face_path.string();
  struct stat info;
  if (int error = base::look(face_path, base::Links::keep, info)) {
    if (error == ENOENT) return {};
    return base::fail(base::errno_error(error).context(context));
  }
  if (!base::exists_here(face_path / "face.toml")) {
    return base::fail(fmt::format("{} isn't a face (it has no {}), so it's left as it is", face_path.string(),
                                  "face.toml"));
  }
  if (!S_ISDIR(info.st_mode)) {
    // A link (or another entry) standing for a face: only the entry goes, never what it points to.
    if (::unlink(face_path.c_str()) != 0) return base::fail(base::errno_error(errno).context(context));
    return {};
  }

  const auto temporary = KIROVA_TRY_CONTEXT(make_temporary_folder(user_dir), context);
  const auto moved = temporary / face_id;
  if (::rename(face_path.c_str(), moved.c_str()) != 0) {
    int error = errno;
    ::rmdir(temporary.c_str());
    return base::fail(base::errno_error(error).context(context));
  }
  auto removed = remove(moved);
  if (removed) {
    ::rmdir(temporary.c_str());  // should it stay, the next delete sweeps it
    return {};
  }
  if (::rename(moved.c_str(), face_path.c_str()) == 0) {
    ::rmdir(temporary.c_str());
    return base::fail(std::move(removed.error()).context(context));
  }
  return base::fail(
      fmt::format("deleting {} failed ({}), and what's left of it couldn't be put back: it's in {}",
                  face_path.string(), removed.error().to_string(), moved.string()));
}

}  // namespace internal

}  // namespace kirova::faces
