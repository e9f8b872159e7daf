// Font files: bytes handed in, or read with read(2) when first needed. The bytes are copied rather
// than mapped: a mapped file cut short or rewritten in place under a face would fault or change
// beneath FreeType and HarfBuzz.
#include "htmldraw/text/font_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace htmldraw::text {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

// Opens without blocking (a pipe with no writer returns at once) and checks it is a regular file.
std::expected<int, std::string> open_regular(const std::filesystem::path& path, struct stat& info) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(errno_text(errno));
  std::string error;
  if (::fstat(fd, &info) != 0) {
    error = errno_text(errno);
  } else if (S_ISDIR(info.st_mode)) {
    error = errno_text(EISDIR);
  } else if (!S_ISREG(info.st_mode)) {
    error = "not a regular file";
  }
  if (error.empty()) return fd;
  ::close(fd);
  return std::unexpected(error);
}

}  // namespace

std::shared_ptr<const FontFile> FontFile::from_bytes(std::vector<std::uint8_t> bytes) {
  std::shared_ptr<FontFile> file(new FontFile());
  file->handed_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return file;
}

std::expected<std::shared_ptr<const FontFile>, std::string> FontFile::open(
    const std::filesystem::path& path) {
  struct stat info {};
  auto fd = open_regular(path, info);
  if (!fd) return std::unexpected(fd.error());
  ::close(*fd);
  std::shared_ptr<FontFile> file(new FontFile());
  file->path_ = path;
  file->device_ = info.st_dev;
  file->inode_ = info.st_ino;
  file->size_ = info.st_size;
  file->modified_ = info.st_mtim;
  return file;
}

std::expected<FontFile::Bytes, std::string> FontFile::read() const {
  if (handed_) return handed_;
  std::lock_guard lock(mutex_);
  if (auto held = read_.lock()) return held;
  struct stat info {};
  auto fd = open_regular(path_, info);
  if (!fd) return std::unexpected(fd.error());
  std::string error;
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  if (info.st_dev != device_ || info.st_ino != inode_ || info.st_size != size_ ||
      info.st_mtim.tv_sec != modified_.tv_sec || info.st_mtim.tv_nsec != modified_.tv_nsec) {
    error = "the file changed since it was added";
  } else {
    bytes->resize(static_cast<std::size_t>(size_));
    std::size_t done = 0;
    while (done < bytes->size()) {
      ssize_t got = ::pread(*fd, bytes->data() + done, bytes->size() - done, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        error = got < 0 ? errno_text(errno) : "the file changed since it was added";
        break;
      }
      done += static_cast<std::size_t>(got);
    }
  }
  ::close(*fd);
  if (!error.empty()) return std::unexpected(error);
  read_ = bytes;
  return bytes;
}

}  // namespace htmldraw::text
