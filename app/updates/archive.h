// Update archives are gzip-compressed tar files of the version folder's contents. Each one is checked
// member by member before `tar` unpacks it, so nothing it holds can land outside the new folder.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace kirova::app {

// Succeeds when every member is a file, folder or symbolic link with a safe relative name, no name repeats,
// no member lies below a symbolic link, and every link points inside the archive's folder.
base::Result<void> check_archive(const std::filesystem::path& archive);

// Unpacks a checked archive into `folder` (which exists) with the system's tar, owned by the current user
// and with its permission bits masked by the umask.
base::Result<void> unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& folder);

}  // namespace kirova::app
