// Atomic whole-file writes: temporary beside the target, fsync, rename.
#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "base/folder.h"
#include "base/unique_fd.h"

namespace kirova::base {

namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryLetters = 6;

std::string temporary_prefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + std::string(kTemporaryMark);
}

bool is_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

std::string random_name(std::size_t length) {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string name(length, ' ');
  for (auto& c : name) c = alphabet[pick(generator)];
  return name;
}

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes, unsigned mode) {
  const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::filesystem::path temporary;
  UniqueFd file;
  for (int attempt = 0; attempt < 16 && !file; ++attempt) {
    std::string name = temporary_prefix(target) + random_name(kTemporaryLetters);
    temporary = folder / name;
    file.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (!file && errno != EEXIST) return fail(errno_error(errno).context(target.string()));
  }
  if (!file) return fail(errno_error(EEXIST).context(target.string()));

  auto finish = [&]() -> Result<void> {
    KIROVA_TRY(write_all(file.get(), bytes));
    if (::fsync(file.get()) != 0) return fail(errno_error(errno));
    if (::close(file.release()) != 0) return fail(errno_error(errno));
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno_error(errno));
    return {};
  };
  auto done = finish();
  if (!done) {
    ::unlink(temporary.c_str());
    return fail(std::move(done.error()).context(target.string()));
  }
  return {};
}

std::size_t remove_stale_temporaries(const std::filesystem::path& target,
                                     std::chrono::system_clock::time_point before) {
  const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const std::string prefix = temporary_prefix(target);
  std::size_t removed = 0;
  for (const std::string& name : read_folder(folder).names) {
    if (name.size() != prefix.size() + kTemporaryLetters || !name.starts_with(prefix)) continue;
    if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     is_letter_or_digit))
      continue;
    const auto path = folder / name;
    struct stat info;
    if (look(path, Links::keep, info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (std::chrono::system_clock::from_time_t(info.st_mtime) >= before) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

Result<std::string> read_file(const std::filesystem::path& path, std::size_t limit) {
  // Non-blocking, so that opening a pipe with no writer returns at once.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file) return fail(errno_error(errno));
  struct stat info;
  if (::fstat(file.get(), &info) != 0) return fail(errno_error(errno));
  if (S_ISDIR(info.st_mode)) return fail(errno_error(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  if (static_cast<std::uint64_t>(info.st_size) > limit) return fail(errno_error(EFBIG));
  std::string bytes;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error(errno));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > limit) return fail(errno_error(EFBIG));  // it grew while being read
  }
  return bytes;
}

}  // namespace kirova::base
