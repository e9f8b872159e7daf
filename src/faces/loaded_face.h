// One face read from its folder and held to its manifest.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "base/error.h"
#include "faces/info.h"

namespace kirova::faces {

struct LoadedFace {
  FaceInfo info{};
  std::filesystem::path folder{};  // as the load was given it
  // Style id to its template's path relative to the folder, "/" between folders.
  std::map<std::string, std::string> templates{};

  // Reads and checks the face in `folder`; the error names the face and its face.toml.
  static base::Result<LoadedFace> load(const std::filesystem::path& folder);

  // A face of the user's: its package is checked first, then it loads as above with `from_user`.
  static base::Result<LoadedFace> load_user(const std::filesystem::path& folder);

  bool operator==(const LoadedFace&) const = default;
};

// The face id a folder gives: its last component as text, or "" when it has none (a root, a path
// ending in "..") or when it isn't UTF-8.
std::string folder_face_id(const std::filesystem::path& folder);

}  // namespace kirova::faces
