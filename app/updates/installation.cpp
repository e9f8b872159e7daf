// Installing a version: unpack beside the others under a hidden name, rename it into place, then swap the
// `current` link by renaming a fresh link over it, so a crash leaves either the old link or the new one.
#include "updates/installation.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/file.h"
#include "base/log.h"
#include "updates/archive.h"

namespace kirova::app {

namespace fs = std::filesystem;

std::optional<fs::path> Installation::root_of(const fs::path& program_folder) {
  for (auto folder = program_folder; folder.has_relative_path(); folder = folder.parent_path()) {
    const auto parent = folder.parent_path();
    if (parent.filename() == "versions" && Version::parse(folder.filename().string())) {
      return parent.parent_path();
    }
  }
  return std::nullopt;
}

std::optional<fs::path> Installation::through_current(const fs::path& program) {
  for (auto folder = program.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
    const auto parent = folder.parent_path();
    if (parent.filename() == "versions" && Version::parse(folder.filename().string())) {
      return parent.parent_path() / "current" / program.lexically_relative(folder);
    }
  }
  return std::nullopt;
}

std::optional<std::string> Installation::current() const {
  std::error_code error;
  const auto target = fs::read_symlink(root_ / "current", error);
  if (error || target.parent_path() != "versions") return std::nullopt;
  return target.filename().string();
}

base::Result<void> Installation::install(const fs::path& archive, const Version& version) {
  const auto versions = root_ / "versions";
  const auto folder = versions / version.text();
  std::error_code error;
  fs::create_directories(versions, error);
  if (error) return std::unexpected(base::system_error(error).context(versions.string()));
  if (current() == version.text() && fs::is_directory(folder)) return {};  // already live
  KIROVA_TRY_CONTEXT(check_archive(archive), "the archive is refused");

  const auto staging = versions / fmt::format(".{}-{}", version.text(), base::random_name(8));
  if (::mkdir(staging.c_str(), 0755) != 0) {
    return std::unexpected(base::errno_error(errno).context(staging.string()));
  }
  auto cleanup = [&] { fs::remove_all(staging, error); };
  if (auto unpacked = unpack_archive(archive, staging); !unpacked) {
    cleanup();
    return unpacked;
  }
  fs::remove_all(folder, error);  // never the running version: only newer versions are installed
  if (std::rename(staging.c_str(), folder.c_str()) != 0) {
    const int number = errno;
    cleanup();
    return std::unexpected(base::errno_error(number).context(folder.string()));
  }

  const auto link = root_ / fmt::format(".current-{}", base::random_name(8));
  fs::create_symlink(fs::path("versions") / version.text(), link, error);
  if (error) return std::unexpected(base::system_error(error).context(link.string()));
  if (std::rename(link.c_str(), (root_ / "current").c_str()) != 0) {
    const int number = errno;
    fs::remove(link, error);
    return std::unexpected(base::errno_error(number).context((root_ / "current").string()));
  }
  return {};
}

void Installation::forget_previous(const std::string& running) {
  if (current() != running) return;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root_ / "versions", error)) {
    if (entry.path().filename() == running) continue;
    fs::remove_all(entry.path(), error);
    if (error) {
      base::log("updates", fmt::format("could not remove {}: {}", entry.path().string(), error.message()));
    } else {
      base::log("updates",
                fmt::format("removed {}, the version before {}", entry.path().filename().string(), running));
    }
  }
}

}  // namespace kirova::app
