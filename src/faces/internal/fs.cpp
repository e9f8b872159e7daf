// POSIX looks, folder reading and whole-file reads for the face library.
#include "faces/internal/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace kirova::faces::internal {

namespace {

struct CloseFolder {
  void operator()(DIR* folder) const { ::closedir(folder); }
};

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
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

base::Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
  Descriptor file;
  // Non-blocking, so that opening a pipe with no writer returns at once.
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (file.fd < 0) return base::fail(base::errno_error(errno));
  struct stat info;
  if (::fstat(file.fd, &info) != 0) return base::fail(base::errno_error(errno));
  if (S_ISDIR(info.st_mode)) return base::fail(base::errno_error(EISDIR));
  if (!S_ISREG(info.st_mode)) return base::fail("not a regular file");
  if (static_cast<std::uint64_t>(info.st_size) > limit) return base::fail(base::errno_error(EFBIG));
  std::string bytes;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(file.fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return base::fail(base::errno_error(errno));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > limit) return base::fail(base::errno_error(EFBIG));
  }
  return bytes;
}

}  // namespace kirova::faces::internal
