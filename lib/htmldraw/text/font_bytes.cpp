// Font bytes from a vector or from a read-only file mapping.
#include "htmldraw/text/font_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace htmldraw::text {

std::shared_ptr<const FontBytes> FontBytes::from_vector(std::vector<std::uint8_t> bytes) {
  std::shared_ptr<FontBytes> result(new FontBytes());
  result->owned_ = std::move(bytes);
  result->data_ = result->owned_.data();
  result->size_ = result->owned_.size();
  return result;
}

std::expected<std::shared_ptr<const FontBytes>, std::string> FontBytes::map_file(
    const std::filesystem::path& path) {
  // Non-blocking, so that opening a pipe with no writer returns at once.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(std::strerror(errno));
  struct stat info {};
  std::string error;
  void* mapping = MAP_FAILED;
  if (::fstat(fd, &info) != 0) {
    error = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    error = std::strerror(EISDIR);
  } else if (!S_ISREG(info.st_mode)) {
    error = "not a regular file";
  } else if (info.st_size > 0) {
    mapping = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapping == MAP_FAILED) error = std::strerror(errno);
  }
  ::close(fd);  // the mapping keeps the file
  if (!error.empty()) return std::unexpected(error);
  if (mapping == MAP_FAILED) return from_vector({});  // an empty file, which no font reader accepts
  std::shared_ptr<FontBytes> result(new FontBytes());
  result->mapping_ = mapping;
  result->data_ = static_cast<const std::uint8_t*>(mapping);
  result->size_ = static_cast<std::size_t>(info.st_size);
  return result;
}

void FontBytes::release_pages() const {
  // Safe while others read: a private read-only mapping has no pages of its own to lose.
  if (mapping_) ::madvise(mapping_, size_, MADV_DONTNEED);
}

FontBytes::~FontBytes() {
  if (mapping_) ::munmap(mapping_, size_);
}

}  // namespace htmldraw::text
