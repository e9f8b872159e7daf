// The five tools that only read: the guide, the context's schema and sample, the user's faces and
// one face's files.
#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/folder.h"
#include "base/join.h"
#include "base/utf8.h"
#include "check/situations.h"
#include "engine/context_texts.h"
#include "faces/library.h"
#include "mcp/face_files.h"
#include "mcp/face_writing.h"
#include "mcp/outcome.h"
#include "mcp/texts.h"
#include "mcp/tools.h"

namespace kirova::mcp::tool {

namespace {

std::string lower(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

template <class Items, class TextOf>
std::string joined(const Items& items, TextOf text_of) {
  return base::join(items, ", ", text_of);
}

std::string face_line(const faces::FaceInfo& face) {
  std::string line = fmt::format("- {} \u2014 \"{}\": {} Styles: {}.", face.id, face.name, face.description,
                                 joined(face.styles, [](const faces::StyleInfo& s) { return s.id; }));
  if (!face.options.empty()) {
    line += " Options: " +
            joined(face.options,
                   [](const faces::OptionInfo& o) {
                     return lower(fmt::format("{} ({})", o.id, faces::kind_word(o.kind)));
                   }) +
            ".";
  }
  if (!face.data.empty()) line += " Data: " + joined(face.data, [](const std::string& d) { return d; }) + ".";
  return line + "\n";
}

// The user's faces (loaded and listed) and the app's, in their order.
std::pair<std::vector<faces::FaceInfo>, std::vector<faces::FaceInfo>> split_user_and_app(
    std::vector<faces::LoadedFace> loaded) {
  std::pair<std::vector<faces::FaceInfo>, std::vector<faces::FaceInfo>> split;
  for (auto& face : loaded)
    (face.info.from_user ? split.first : split.second).push_back(std::move(face.info));
  return split;
}

// Folders of the user's faces folder that hold a face.toml but didn't make the list, with why.
std::vector<std::pair<std::string, std::string>> user_faces_not_loading(const Server& server,
                                                                        const std::set<std::string>& listed) {
  std::vector<std::pair<std::string, std::string>> broken;
  auto listing = base::read_folder(server.user_dir());
  for (const auto& name : listing.names) {
    if (!base::exists_here(server.user_dir() / name / "face.toml")) continue;
    if (!base::is_utf8(name) || listed.contains(name)) continue;
    std::string reason;
    if (faces::folder_has(server.faces_dir(), name)) {
      reason = fmt::format(
          "the app has its own \"{}\", so a face of yours can't be called that; rename its folder", name);
    } else if (auto resolved = faces::resolve(server.folders(), faces::FaceSelection{.face_id = name});
               !resolved) {
      reason = resolved.error().to_string();
    } else {
      reason = "it's left out of the list";
    }
    broken.emplace_back(name, std::move(reason));
  }
  std::ranges::sort(broken);
  return broken;
}

std::string fence_language(std::string_view path) {
  if (path.ends_with(".toml")) return "toml";
  if (path.ends_with(".svg")) return "svg";
  return "html";
}

}  // namespace

ToolOutcome get_authoring_guide() { return text_outcome(authoring_guide()); }
ToolOutcome get_context_schema() { return text_outcome(engine::context_schema()); }
base::Result<ToolOutcome> get_sample_context(const nlohmann::json& arguments) {
  auto given = arguments.find("situation");
  if (given == arguments.end() || given->is_null() || *given == "full")
    return text_outcome(engine::sample_context());
  if (!given->is_string()) return base::fail("situation should be the name of one situation");
  const auto situation = KIROVA_TRY(situation_by_name(given->get_ref<const std::string&>()));
  return text_outcome(check::situation_context(situation).dump(2));
}

base::Result<ToolOutcome> list_faces(const Server& server) {
  auto [user_faces, app_faces] = split_user_and_app(KIROVA_TRY(faces::list(server.folders())));
  std::string text = fmt::format("Your faces, in {}:\n", server.user_dir().string());
  std::set<std::string> listed;
  for (const auto& face : user_faces) {
    text += face_line(face);
    listed.insert(face.id);
  }
  for (const auto& [name, reason] : user_faces_not_loading(server, listed))
    text += fmt::format("- {} \u2014 doesn't load: {}\n", name, reason);
  if (text.ends_with(":\n")) text += "(none yet)\n";

  std::set<std::string, std::less<>> app_ids;
  for (const auto& face : app_faces) app_ids.insert(face.id);
  auto listing = base::read_folder(server.faces_dir());
  if (listing.open_error) return base::fail(base::errno_error(listing.open_error));
  std::vector<std::string> others;
  for (const auto& name : listing.names)
    if (base::is_utf8(name) && is_free_face_id(app_ids, name)) others.push_back(name);
  std::ranges::sort(others);
  text += fmt::format("\nLumetra's own faces: {}. A face of yours can't use those ids, nor {}.",
                      joined(app_faces, [](const faces::FaceInfo& f) { return f.id; }),
                      joined(others, [](const std::string& n) { return n; }));
  return text_outcome(std::move(text));
}

base::Result<ToolOutcome> get_face(const Server& server, const nlohmann::json& arguments) {
  auto id = KIROVA_TRY(face_id_arg(arguments));
  auto folder = server.user_face_folder(id);
  if (!folder) {
    if (!base::exists_here(server.user_dir() / id)) return base::fail(std::move(folder.error()));
    return base::fail(
        fmt::format("{}. Its files can't be read through the tools; save_face with replace: true replaces it "
                    "with what you send.",
                    folder.error().to_string()));
  }
  std::string text = fmt::format("Your face \"{}\", in {}:\n", id, folder->string());
  std::vector<std::string> others;
  const auto entries = KIROVA_TRY(face_files(*folder));
  for (const auto& entry : entries) {
    auto file = read_text_file(entry.relative, entry.full);
    if (!file) {
      others.push_back(entry.relative);
      continue;
    }
    text += fmt::format("\n{}:\n\n```{}\n{}", entry.relative, fence_language(entry.relative), *file);
    if (file->empty() || !file->ends_with('\n')) text += "\n";
    text += "```\n";
  }
  if (!others.empty()) {
    text += fmt::format(
        "\nIt also has {}, which can't be sent as text; save_face with replace: true keeps them.\n",
        joined(others, [](const std::string& p) { return p; }));
  }
  return text_outcome(std::move(text));
}

}  // namespace kirova::mcp::tool
