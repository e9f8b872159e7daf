// Deleting a face of the user's: the face is moved aside in one rename before anything is
// removed, and moved back when the removal fails half-way.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "faces/library.h"

namespace kirova::faces {

// Deletes the user's face `face_id`; a face that is already gone is fine. The app's faces are
// never deleted. Leftovers of earlier deletes are swept away first.
base::Result<void> delete_user_face(const FaceFolders& folders, std::string_view face_id);

// Removes a face folder with face.toml last, so a removal that stops early leaves a face.
base::Result<void> remove_face_folder(const std::filesystem::path& folder);

namespace internal {

// Removes one entry of a face folder (or, last, the folder itself): a folder with everything in
// it, anything else unlinked. Passed in so the order and a failing removal can be exercised.
using RemoveEntry = std::function<base::Result<void>(const std::filesystem::path& entry, bool is_folder)>;
base::Result<void> remove_face_folder(const std::filesystem::path& folder, const RemoveEntry& remove_entry);

// The delete with its removal of the moved face passed in, so the roll-back can be exercised.
using RemoveFolder = std::function<base::Result<void>(const std::filesystem::path&)>;
base::Result<void> delete_user_face(const FaceFolders& folders, std::string_view face_id,
                                    const RemoveFolder& remove);

}  // namespace internal

}  // namespace kirova::faces
