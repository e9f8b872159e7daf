// The two folders faces live in (the app's and the user's): listing every face, resolving what
// the app asks to show, and the check that a folder is the app's faces folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "faces/info.h"
#include "faces/loaded_face.h"

namespace kirova::faces {

struct FaceFolders {
  std::filesystem::path faces_dir{};                      // the app's faces, with fonts/ and kit/
  std::optional<std::filesystem::path> user_faces_dir{};  // need not exist yet
  bool operator==(const FaceFolders&) const = default;
};

// A resolved FaceSelection.
struct SelectedFace {
  LoadedFace face{};
  std::string style{};        // the selection's style, else the face's first
  TemplateOptions options{};  // every option of the face, checked, defaults filled in

  // The chosen style's template path (resolving made sure the style exists).
  const std::string& template_path() const { return face.templates.at(style); }

  bool operator==(const SelectedFace&) const = default;
};

// Every face of both folders, sorted by id. Faces that don't load are left out with a log line;
// only an unreadable app faces folder fails the listing.
base::Result<std::vector<LoadedFace>> list(const FaceFolders& folders);

base::Result<SelectedFace> resolve(const FaceFolders& folders, const FaceSelection& selection);

// Whether `folder` holds an entry `name` of any kind; a final link is not followed, so a
// dangling link counts.
bool folder_has(const std::filesystem::path& folder, std::string_view name);

// Makes both folder texts absolute and checks that the first has fonts/ and kit/v1.html.
base::Result<FaceFolders> check_app_faces_dir(std::string_view faces_dir, std::string_view user_faces_dir);

}  // namespace kirova::faces
