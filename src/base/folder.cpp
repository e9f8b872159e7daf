// POSIX looks and folder reading.
#include "base/folder.h"

#include <dirent.h>

#include <cerrno>
#include <memory>

namespace kirova::base {

namespace {

struct CloseFolder {
  void operator()(DIR* folder) const { ::closedir(folder); }
};

}  // namespace

int look(const std::filesystem::path& path, Links links, struct stat& info) {
  int done = links == Links::follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  return done == 0 ? 0 : errno;
}

bool is_regular_file(const std::filesystem::path& path) {
  struct stat info;
  return look(path, Links::follow, info) == 0 && S_ISREG(info.st_mode);
}

bool is_folder(const std::filesystem::path& path) {
  struct stat info;
  return look(path, Links::follow, info) == 0 && S_ISDIR(info.st_mode);
}

bool exists_here(const std::filesystem::path& path) {
  struct stat info;
  return look(path, Links::keep, info) == 0;
}

FolderNames read_folder(const std::filesystem::path& folder) {
  FolderNames result;
  std::unique_ptr<DIR, CloseFolder> stream(::opendir(folder.c_str()));
  if (!stream) {
    result.open_error = errno;
    return result;
  }
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (!entry) {
      result.read_error = errno;
      break;
    }
    std::string name = entry->d_name;
    if (name != "." && name != "..") result.names.push_back(std::move(name));
  }
  return result;
}

}  // namespace kirova::base
