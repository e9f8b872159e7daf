// Update archives are gzip-compressed tar files of the version folder's contents. One reader (libarchive,
// which knows ustar, pax and GNU headers alike) both checks and unpacks them, so what is written is
// exactly what was checked, and nothing an archive holds can land outside the new folder.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace kirova::app {

// Succeeds when every member is a file, folder or symbolic link with a safe relative name, no name repeats,
// no member lies below a symbolic link, and every link points inside the archive's folder.
base::Result<void> check_archive(const std::filesystem::path& archive);

// Unpacks the archive into `folder` (which exists and is empty), checking each member by the same rules
// as it comes: files and folders are owned by the current user, their permission bits masked by the umask
// and stripped of set-id and sticky bits. On a failure part of the archive may have been written.
base::Result<void> unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& folder);

}  // namespace kirova::app
