// The face tools' shared looks at a face: arguments, safe paths, the folder walk, text files and
// the report lines.
#include "mcp/face_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "base/folder.h"
#include "base/utf8.h"
#include "faces/info.h"

namespace kirova::mcp {

namespace {

std::vector<std::string_view> pieces_of(std::string_view path) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    pieces.push_back(
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return pieces;
}

std::string plural(std::size_t count, std::string_view noun) {
  return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

}  // namespace

base::Result<std::string> face_id_arg(const nlohmann::json& arguments) {
  auto found = arguments.is_object() ? arguments.find("id") : arguments.end();
  if (!arguments.is_object() || found == arguments.end() || !found->is_string())
    return base::fail("id is required: the face's id, e.g. \"matrix_calendar\"");
  const auto& id = found->get_ref<const std::string&>();
  KIROVA_TRY(faces::check_id("face", id));
  return id;
}

bool is_text_kind(std::string_view path) {
  return path == "face.toml" || path.ends_with(".html") ||
         (path.starts_with("assets/") && path.ends_with(".svg"));
}

std::filesystem::path folder_of_entry(std::string_view relative, const std::filesystem::path& full) {
  std::filesystem::path folder = full;
  for (std::size_t i = 0, n = pieces_of(relative).size(); i < n; ++i) folder = folder.parent_path();
  return folder;
}

base::Result<base::UniqueFd> open_in_face(const std::filesystem::path& folder, std::string_view relative) {
  base::UniqueFd at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at) return base::fail(base::errno_error(errno).context(folder.string()));
  auto pieces = pieces_of(relative);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const bool last = i + 1 == pieces.size();
    std::string piece(pieces[i]);
    int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
    base::UniqueFd next(::openat(at.get(), piece.c_str(), flags));
    if (!next) return base::fail(base::errno_error(errno).context(std::string(relative)));
    at = std::move(next);
  }
  struct stat info;
  if (::fstat(at.get(), &info) != 0)
    return base::fail(base::errno_error(errno).context(std::string(relative)));
  if (!S_ISREG(info.st_mode)) return base::fail(fmt::format("{} isn't a plain file", relative));
  // O_NONBLOCK only kept a FIFO from blocking the open; reads of a regular file ignore it.
  return at;
}

std::optional<std::string> read_text_file(std::string_view relative, const std::filesystem::path& full) {
  if (!is_safe_path(relative) || !is_text_kind(relative)) return std::nullopt;
  auto file = open_in_face(folder_of_entry(relative, full), relative);
  if (!file) return std::nullopt;
  std::string text;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(file->get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (!base::is_utf8(text)) return std::nullopt;
  return text;
}

base::Result<void> walk_folder(const std::filesystem::path& folder, const std::string& prefix,
                               std::vector<FaceFileEntry>& entries) {
  auto listing = base::read_folder(folder);
  if (listing.open_error) return base::fail(base::errno_error(listing.open_error).context(folder.string()));
  if (listing.read_error) return base::fail(base::errno_error(listing.read_error).context(folder.string()));
  for (const auto& name : listing.names) {
    auto full = folder / name;
    std::string relative = prefix + base::lossy_utf8(name);
    struct stat info;
    if (int error = base::look(full, base::Links::keep, info))
      return base::fail(base::errno_error(error).context(full.string()));
    if (S_ISREG(info.st_mode)) {
      entries.push_back({.relative = std::move(relative), .full = std::move(full)});
    } else if (S_ISDIR(info.st_mode)) {
      KIROVA_TRY(walk_folder(full, relative + "/", entries));
    }
  }
  return {};
}

base::Result<std::vector<FaceFileEntry>> face_files(const std::filesystem::path& folder) {
  std::vector<FaceFileEntry> entries;
  KIROVA_TRY(walk_folder(folder, "", entries));
  std::ranges::sort(entries, [](const FaceFileEntry& a, const FaceFileEntry& b) {
    bool a_manifest = a.relative == "face.toml", b_manifest = b.relative == "face.toml";
    if (a_manifest != b_manifest) return a_manifest;
    return a.relative < b.relative;
  });
  return entries;
}

std::string finding_line(const check::Finding& finding) {
  std::string line = fmt::format("{} {}: {}", finding.level == check::Level::Error ? "error" : "warning",
                                 finding.rule, finding.message);
  if (!finding.at.empty()) line += fmt::format(" [{}]", finding.at);
  return line;
}

bool has_errors(const check::Report& report) {
  return std::ranges::any_of(report.findings,
                             [](const check::Finding& f) { return f.level == check::Level::Error; });
}

std::string report_text(const check::Report& report) {
  auto errors = static_cast<std::size_t>(std::ranges::count_if(
      report.findings, [](const check::Finding& f) { return f.level == check::Level::Error; }));
  auto warnings = report.findings.size() - errors;
  std::string text = fmt::format("\"{}\": {}, {}, {} drawn.\n", report.face_id, plural(errors, "error"),
                                 plural(warnings, "warning"), plural(report.cases.size(), "frame"));
  for (const auto& finding : report.findings) text += finding_line(finding) + "\n";
  return text;
}

bool is_free_face_id(const std::set<std::string, std::less<>>& excluded, std::string_view name) {
  return faces::check_id("face", name).has_value() && !excluded.contains(name);
}

}  // namespace kirova::mcp
