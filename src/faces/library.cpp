// Listing and resolving faces across the app's faces folder and the user's.
#include "faces/library.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include "base/folder.h"
#include "base/join.h"
#include "base/log.h"
#include "base/utf8.h"
#include "faces/internal/text.h"

namespace kirova::faces {

namespace {

constexpr std::string_view manifest_name = "face.toml";

std::string app_owns_text(std::string_view name) {
  return fmt::format("the app has its own \"{}\", so a face of yours can't be called that; rename its folder",
                     name);
}

void skipped(const base::Error& error) { base::log("faces", "skipped: " + error.to_string()); }

// A user face's load error without the `face "{}"` in front that the loader puts there, since the log
// line names the face itself. The loader names a folder that isn't UTF-8 `face ""`.
std::string without_face_context(const base::Error& error, const std::string& entry) {
  const std::string context = fmt::format("face \"{}\"", base::is_utf8(entry) ? entry : "");
  std::vector<std::string> chain = error.chain();
  if (chain.size() > 1 && chain.front() == context) {
    chain.erase(chain.begin());
  } else if (chain.front().starts_with(context + ": ")) {
    chain.front().erase(0, context.size() + 2);
  }
  return base::join(chain, ": ", [](const std::string& text) { return text; });
}

void add_user_faces(const FaceFolders& folders, std::vector<LoadedFace>& faces) {
  const auto& user_dir = *folders.user_faces_dir;
  auto listing = base::read_folder(user_dir);
  if (listing.open_error == ENOENT) return;
  if (listing.open_error) {
    base::log("faces", fmt::format("user faces folder {} skipped: {}", user_dir.string(),
                                   base::errno_text(listing.open_error)));
    return;
  }
  for (const auto& entry : listing.names) {
    if (!base::exists_here(user_dir / entry / manifest_name)) continue;
    std::string name = base::lossy_utf8(entry);
    if (folder_has(folders.faces_dir, name)) {
      base::log("faces", fmt::format("skipped your face \"{}\": {}", name, app_owns_text(name)));
      continue;
    }
    if (auto face = LoadedFace::load_user(user_dir / entry)) {
      faces.push_back(std::move(*face));
    } else {
      base::log("faces",
                fmt::format("skipped your face \"{}\": {}", name, without_face_context(face.error(), entry)));
    }
  }
}

}  // namespace

bool folder_has(const std::filesystem::path& folder, std::string_view name) {
  return base::exists_here(folder / name);
}

base::Result<std::vector<LoadedFace>> list(const FaceFolders& folders) {
  auto listing = base::read_folder(folders.faces_dir);
  if (listing.open_error) {
    return base::fail(base::errno_error(listing.open_error)
                          .context(fmt::format("faces folder {}", folders.faces_dir.string())));
  }
  if (listing.read_error) return base::fail(base::errno_error(listing.read_error));
  std::vector<LoadedFace> faces;
  for (const auto& entry : listing.names) {
    const auto folder = folders.faces_dir / entry;
    if (!base::is_regular_file(folder / manifest_name)) continue;
    if (auto face = LoadedFace::load(folder)) {
      faces.push_back(std::move(*face));
    } else {
      skipped(face.error());
    }
  }
  if (folders.user_faces_dir) add_user_faces(folders, faces);
  std::ranges::sort(faces, {}, [](const LoadedFace& face) -> const std::string& { return face.info.id; });
  return faces;
}

base::Result<SelectedFace> resolve(const FaceFolders& folders, const FaceSelection& selection) {
  const std::string& id = selection.face_id;
  KIROVA_TRY(check_id("face", id));
  LoadedFace face;
  if (base::is_regular_file(folders.faces_dir / id / manifest_name)) {
    face = KIROVA_TRY(LoadedFace::load(folders.faces_dir / id));
  } else {
    if (!folders.user_faces_dir) {
      return base::fail(fmt::format("no face \"{}\" in {}", id, folders.faces_dir.string()));
    }
    const auto& user_dir = *folders.user_faces_dir;
    if (!base::exists_here(user_dir / id)) {
      return base::fail(
          fmt::format("no face \"{}\" in {} or {}", id, folders.faces_dir.string(), user_dir.string()));
    }
    if (folder_has(folders.faces_dir, id))
      return base::fail(fmt::format("face \"{}\": {}", id, app_owns_text(id)));
    if (!base::exists_here(user_dir / id / manifest_name)) {
      return base::fail(
          fmt::format("no face \"{}\" in {}: its folder has no {}", id, user_dir.string(), manifest_name));
    }
    face = KIROVA_TRY(LoadedFace::load_user(user_dir / id));
  }

  std::string style;
  if (!selection.style_id) {
    style = face.info.styles.front().id;
  } else if (face.templates.contains(*selection.style_id)) {
    style = *selection.style_id;
  } else {
    return base::fail(fmt::format("face \"{}\" has no style \"{}\" ({})", id, *selection.style_id,
                                  internal::it_has(face.info.styles, [](const auto& s) { return s.id; })));
  }
  TemplateOptions options = KIROVA_TRY(face.info.check_options(selection.options.value_or(OptionValues{})));
  return SelectedFace{std::move(face), std::move(style), std::move(options)};
}

base::Result<FaceFolders> check_app_faces_dir(std::string_view faces_dir, std::string_view user_faces_dir) {
  auto absolute = [](std::string_view text) -> base::Result<std::filesystem::path> {
    if (text.empty()) return base::fail("cannot make an empty path absolute");
    std::error_code error;
    auto path = std::filesystem::absolute(std::filesystem::path(text), error);
    if (error) return base::fail(base::system_error(error));
    return path;
  };
  // One at a time: a return from inside a braced initialiser would leave its first member undestroyed.
  auto app_dir = KIROVA_TRY(absolute(faces_dir));
  auto user_dir = KIROVA_TRY(absolute(user_faces_dir));
  FaceFolders folders{std::move(app_dir), std::move(user_dir)};
  const auto& dir = folders.faces_dir;
  if (base::is_folder(dir / "fonts") && base::is_folder(dir / "kit") &&
      base::is_regular_file(dir / "kit" / "v1.html")) {
    return folders;
  }
  return base::fail(
      fmt::format("{} isn't Lumetra's faces folder (it has no {}/ and {}/v1.html): pass --faces with the "
                  "faces folder from the "
                  "repository or the app",
                  dir.string(), "fonts", "kit"));
}

}  // namespace kirova::faces
