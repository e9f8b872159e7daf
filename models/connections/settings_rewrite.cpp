// The settings file rewrite: an optimistic update of another program's file and its atomic replacement.
#include "models/connections/settings_rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"
#include "base/file.h"
#include "models/connections/secure_random.h"

namespace kirova::models::connections {

namespace {

using FileFailure = SettingsFile::Failure;

std::unexpected<FileFailure> io_failure(std::string text) {
  return std::unexpected(FileFailure{FileFailure::Kind::io, text});
}
std::unexpected<FileFailure> errno_failure(int number) { return io_failure(base::errno_text(number)); }

// Owns a descriptor; `close` reports the close's own error once.
class Handle {
 public:
  explicit Handle(int fd) : fd_(fd) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  int fd() const { return fd_; }
  int close() {
    if (fd_ < 0) return 0;
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

SettingsFile::Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno_failure(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

bool item_exists(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

SettingsFile::SettingsFile(std::filesystem::path url, std::string owner, bool secret)
    : url_(std::move(url)), owner_(std::move(owner)), secret_(secret) {}

std::filesystem::path SettingsFile::backup_url() const {
  return url_.parent_path() / (url_.filename().string() + "." + owner_ + "-backup");
}

SettingsFile::Result<std::filesystem::path> SettingsFile::target() const {
  std::error_code error;
  auto resolved = std::filesystem::weakly_canonical(url_, error);
  if (error) resolved = url_;
  struct stat info;
  const bool is_link = ::lstat(url_.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  if (is_link && !item_exists(resolved))
    return std::unexpected(FileFailure{FileFailure::Kind::broken_link, ""});
  return resolved;
}

SettingsFile::Result<FileContent> SettingsFile::read() const {
  auto path = target();
  if (!path) return std::unexpected(path.error());
  if (!item_exists(*path)) return FileContent{};
  auto bytes = base::read_file(*path);
  if (!bytes) return io_failure(bytes.error().to_string());
  return FileContent{std::move(*bytes)};
}

SettingsFile::Result<bool> SettingsFile::update(const Edit& edit) const {
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto first = read();
    if (!first) return std::unexpected(first.error());
    auto edited = edit(*first);
    if (!edited) return std::unexpected(FileFailure{FileFailure::Kind::edit, edited.error()});
    if (!*edited) return false;
    if (*first && **edited == **first) return false;
    auto second = read();
    if (!second) return std::unexpected(second.error());
    if (*second == *first) {
      auto written = write(**edited, *first);
      if (!written) return std::unexpected(written.error());
      return true;
    }
  }
  return std::unexpected(FileFailure{FileFailure::Kind::busy, ""});
}

SettingsFile::Result<void> SettingsFile::write(const std::string& content,
                                               const FileContent& replacing) const {
  auto path = target();
  if (!path) return std::unexpected(path.error());
  std::error_code error;
  std::filesystem::create_directories(path->parent_path(), error);
  if (error) return io_failure(error.message());
  std::optional<std::uint16_t> bits;
  struct stat info;
  if (::stat(path->c_str(), &info) == 0) bits = static_cast<std::uint16_t>(info.st_mode & 07777);
  const std::uint16_t backup_mode = bits ? *bits : 0600;
  const std::uint16_t file_mode =
      bits ? static_cast<std::uint16_t>(secret_ ? (*bits & 0700) : *bits) : (secret_ ? 0600 : 0644);
  if (replacing) {
    auto backed_up = replace_atomically(backup_url(), *replacing, backup_mode);
    if (!backed_up) return backed_up;
  }
  return replace_atomically(*path, content, file_mode);
}

SettingsFile::Result<void> SettingsFile::replace_atomically(const std::filesystem::path& path,
                                                            const std::string& bytes, std::uint16_t mode) {
  const auto temporary = path.parent_path() / ("." + path.filename().string() + "." + new_uuid());
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return errno_failure(errno);
  Handle file(fd);
  auto finish = [&]() -> Result<void> {
    // The umask must not narrow the modes the file is meant to keep.
    if (::fchmod(file.fd(), static_cast<mode_t>(mode)) != 0) return errno_failure(errno);
    if (auto written = write_all(file.fd(), bytes); !written) return written;
    if (::fsync(file.fd()) != 0) return errno_failure(errno);
    if (file.close() != 0) return errno_failure(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return errno_failure(errno);
    return {};
  };
  auto done = finish();
  if (!done) {
    file.close();
    ::unlink(temporary.c_str());
  }
  return done;
}

}  // namespace kirova::models::connections
