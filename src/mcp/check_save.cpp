// check_face and save_face: a face's files are written into a temporary folder, checked there, and
// only a face without errors is moved into the user's faces folder, in one step where it can be.
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "base/folder.h"
#include "faces/library.h"
#include "faces/loaded_face.h"
#include "mcp/face_files.h"
#include "mcp/face_writing.h"
#include "mcp/outcome.h"
#include "mcp/tools.h"

namespace kirova::mcp::tool {

namespace {

// A tool's temporary folder, removed with everything in it unless kept for the user to recover from.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(std::filesystem::path path) : path_(std::move(path)) {}
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() {
    if (keep_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  void keep() { keep_ = true; }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

std::string_view situation_description(std::string_view name) {
  if (name == "full") return "everything on (sessions, events, reminders, weather), by day";
  if (name == "twelve_hour") return "as full, with every time and date as a 12-hour US desktop writes them";
  if (name == "busy")
    return "more than fits: many sessions and events, long names, dates as a German desktop writes them";
  if (name == "empty") return "set up but nothing on, at night, weather not fetched yet";
  if (name == "not_set_up") return "first launch: no data, no sessions";
  return "";
}

std::string advice(const check::Report& report) {
  if (has_errors(report)) return "Fix every error and check again; it can't be saved until there are none.";
  if (report.findings.empty())
    return "No errors or warnings. Look at the previews: when it's what was asked for, save it with "
           "save_face.";
  return "No errors. Fix the warnings where you can without spoiling the design, look at the previews, then "
         "save "
         "it with save_face.";
}

// Why a face of the user's can't be replaced: nothing of it could be kept, so its images and fonts would go
// with it. check_face says so in the words save_face refuses with.
std::string unsafe_to_replace(std::string_view id, std::string_view reason) {
  return fmt::format(
      "the user's face \"{}\" can't be read safely ({}), so replacing it would lose its images and fonts. "
      "Ask them to fix or move it, or pick another id.",
      id, reason);
}

base::Result<void> rename_folder(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return base::fail(base::errno_error(errno));
  return {};
}

// Puts the staged face where the old one is: one swap, else set the old aside, move the new in and,
// if that fails, put the old one back.
base::Result<void> replace_face(const Server& server, const std::filesystem::path& staged,
                                const std::filesystem::path& face, TemporaryFolder& temporary) {
  if (server.seams().swap(staged, face)) return {};
  auto aside = temporary.path() / ".replaced";
  KIROVA_TRY_CONTEXT(rename_folder(face, aside), fmt::format("moving the old {} aside", face.string()));
  auto moved = rename_folder(staged, face);
  if (moved) return {};
  if (rename_folder(aside, face))
    return base::fail(std::move(moved.error()).context(fmt::format("saving {}", face.string())));
  temporary.keep();
  return base::fail(
      fmt::format("saving {} failed ({}), and the face it replaces couldn't be put back: it's in {}",
                  face.string(), moved.error().to_string(), aside.string()));
}

}  // namespace

base::Result<ToolOutcome> check_face(const Server& server, const nlohmann::json& arguments) {
  auto id = KIROVA_TRY(face_id_arg(arguments));
  auto previews = KIROVA_TRY(previews_arg(arguments));
  const auto face = server.user_dir() / id;
  const bool user_has = base::exists_here(face);

  const bool with_previews = !previews.empty();
  check::Report report;
  std::optional<KeptFiles> kept;
  std::optional<TemporaryFolder> temporary;
  if (auto files_arg = arguments.find("files"); files_arg != arguments.end()) {
    auto files = KIROVA_TRY(check_files(*files_arg));
    temporary.emplace(
        base::is_folder(server.user_dir())
            ? KIROVA_TRY(make_temporary_folder(server.user_dir(), checking_prefix))
            : KIROVA_TRY(make_temporary_folder(std::filesystem::temp_directory_path(), "lumetra-mcp-")));
    auto staged = temporary->path() / id;
    KIROVA_TRY(write_files(staged, files));
    if (user_has) kept = KIROVA_TRY(keep_assets(face, staged, files));
    report = server.seams().check({.faces_dir = server.faces_dir(), .user_faces_dir = temporary->path()}, id,
                                  with_previews);
  } else {
    KIROVA_TRY(server.user_face_folder(id));
    report = server.seams().check(server.folders(), id, with_previews);
  }

  std::string text = report_text(report) + "\n" + advice(report);
  if (kept && kept->unreadable) {
    text += "\nSaving it will be refused: " + unsafe_to_replace(id, *kept->unreadable);
  } else if (kept) {
    text += fmt::format(
        "\nThe user already has a face \"{}\": saving this replaces it (replace: true), so ask them first or "
        "pick "
        "another id.{}",
        id, replaced_report(*kept));
  }
  ToolOutcome outcome = text_outcome(std::move(text));
  for (const auto& drawn : report.cases) {
    if (!drawn.jpeg || std::ranges::find(previews, drawn.situation) == previews.end()) continue;
    outcome.content.push_back(
        text_item(fmt::format("Preview, {} \u00b7 {}: {}", drawn.style_id, drawn.situation,
                              situation_description(drawn.situation))));
    outcome.content.push_back(jpeg_item(*drawn.jpeg));
  }
  return outcome;
}

base::Result<ToolOutcome> save_face(const Server& server, const nlohmann::json& arguments) {
  auto id = KIROVA_TRY(face_id_arg(arguments));
  auto files_arg = arguments.find("files");
  if (files_arg == arguments.end()) return base::fail("save_face needs the face's files");
  auto files = KIROVA_TRY(check_files(*files_arg));
  auto replace_arg = arguments.find("replace");
  bool replace = replace_arg == arguments.end()
                     ? false
                     : KIROVA_TRY(bool_arg(*replace_arg, "replace should be true or false"));
  if (faces::folder_has(server.faces_dir(), id))
    return base::fail(fmt::format(
        "the app has its own \"{}\", so a face of yours can't be called that; rename its folder", id));
  const auto& user_dir = server.user_dir();
  const auto face = user_dir / id;
  const bool user_has = base::exists_here(face);
  if (user_has && !replace)
    return base::fail(
        fmt::format("The user already has a face \"{}\" in {}. To replace it, ask them, then save with "
                    "replace: true; or pick "
                    "another id.",
                    id, user_dir.string()));

  std::error_code made;
  std::filesystem::create_directories(user_dir, made);
  if (made) return base::fail(base::system_error(made).context(fmt::format("making {}", user_dir.string())));
  TemporaryFolder temporary(KIROVA_TRY(make_temporary_folder(user_dir, saving_prefix)));
  auto staged = temporary.path() / id;
  KIROVA_TRY(write_files(staged, files));
  std::optional<KeptFiles> kept;
  if (user_has) {
    kept = KIROVA_TRY(keep_assets(face, staged, files));
    // Replacing a face whose files can't be read safely would throw its images and fonts away with it.
    if (kept->unreadable) return base::fail("Not saved: " + unsafe_to_replace(id, *kept->unreadable));
  }

  auto report =
      server.seams().check({.faces_dir = server.faces_dir(), .user_faces_dir = temporary.path()}, id, false);
  if (has_errors(report))
    return error_outcome(
        fmt::format("Not saved: the check found errors.\n{}\nFix them, check_face again, then save.",
                    report_text(report)));

  if (!user_has) {
    KIROVA_TRY_CONTEXT(rename_folder(staged, face), fmt::format("saving {}", face.string()));
  } else {
    KIROVA_TRY(replace_face(server, staged, face, temporary));
  }

  auto loaded = faces::LoadedFace::load_user(face);
  std::string name = loaded ? loaded->info.name : id;
  std::string text =
      fmt::format("Saved \"{}\" ({}) to {}. Lumetra lists it with its own faces.", name, id, face.string());
  if (kept) text += replaced_report(*kept);
  std::vector<const check::Finding*> warnings;
  for (const auto& finding : report.findings)
    if (finding.level == check::Level::Warning) warnings.push_back(&finding);
  if (!warnings.empty()) {
    text += fmt::format("\nWarnings left ({}):", warnings.size());
    for (const auto* warning : warnings) text += "\n" + finding_line(*warning);
  }
  return text_outcome(std::move(text));
}

}  // namespace kirova::mcp::tool
