// The self-contained installation: every version in its own folder, <root>/versions/<version>/, and the
// link <root>/current naming the one that starts. The running version's folder is never written to.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "updates/version.h"

namespace kirova::app {

class Installation {
 public:
  explicit Installation(std::filesystem::path root) : root_(std::move(root)) {}

  // The root above `program_folder` when it lies inside <root>/versions/<version>/; none otherwise (a
  // build tree, a distribution package).
  static std::optional<std::filesystem::path> root_of(const std::filesystem::path& program_folder);

  // `program` as reached through <root>/current when it lies inside a version folder (<root>/versions/
  // 1.2.0/bin/lumetra gives <root>/current/bin/lumetra), so what names it outlives an update; none
  // outside an installation.
  static std::optional<std::filesystem::path> through_current(const std::filesystem::path& program);

  const std::filesystem::path& root() const { return root_; }
  // The version folder's name that `current` links to; none without a readable link.
  std::optional<std::string> current() const;

  // Unpacks the verified archive into a new folder for `version`, then points `current` at it in one
  // rename. Any earlier folder of that version (an attempt that never went live) is replaced.
  base::Result<void> install(const std::filesystem::path& archive, const Version& version);

  // Once `running` has started from `current`, the versions before it are no longer needed: removes every
  // other entry of versions/. Does nothing while `current` names another version.
  void forget_previous(const std::string& running);

 private:
  std::filesystem::path root_;
};

}  // namespace kirova::app
