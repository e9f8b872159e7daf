// What the face tools share about a face on disk and as arguments: the id argument, the safe-path
// rule, the walk over a face's folder, which files travel as text, and the lines of a check report.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/safe_path.h"
#include "base/unique_fd.h"
#include "check/findings.h"

namespace kirova::mcp {

// One file of a face: its path inside the face ("assets/rain.svg") and its path on disk.
struct FaceFileEntry {
  std::string relative{};
  std::filesystem::path full{};
  bool operator==(const FaceFileEntry&) const = default;
};

// The `id` argument of a tool call, checked against the id rule.
base::Result<std::string> face_id_arg(const nlohmann::json& arguments);

// Whether a relative path may name a file inside a face: the checker's rule, so both refuse the same paths.
using base::is_safe_path;

// Whether a relative path is of the three kinds sent as text: face.toml, a template, an SVG image.
bool is_text_kind(std::string_view path);

// The file's text when it is a face's text file that reads whole as UTF-8; nothing otherwise.
// The file is opened without following a link.
std::optional<std::string> read_text_file(std::string_view relative, const std::filesystem::path& full);

// Every regular file below `folder`, face.toml first, then by relative path in byte order.
base::Result<std::vector<FaceFileEntry>> face_files(const std::filesystem::path& folder);

// Appends the regular files of `folder` and its subfolders, named `prefix` + their name.
base::Result<void> walk_folder(const std::filesystem::path& folder, const std::string& prefix,
                               std::vector<FaceFileEntry>& entries);

// "error <rule>: <message> [<at>]", without a line feed.
std::string finding_line(const check::Finding& finding);

// The summary line ("\"id\": 1 error, 0 warnings, 12 frames drawn.", one frame per case drawn, with a
// preview or not) and one line per finding.
std::string report_text(const check::Report& report);

bool has_errors(const check::Report& report);

// Whether a folder name counts as a face id: it passes the id rule and isn't excluded.
bool is_free_face_id(const std::set<std::string, std::less<>>& excluded, std::string_view name);

// Opens `relative` below `folder` one piece at a time without following any link, so a link
// swapped in after a folder check can't lead outside the face. The file must be a regular file.
base::Result<base::UniqueFd> open_in_face(const std::filesystem::path& folder, std::string_view relative);

// The face folder a file entry lies in: `full` with the pieces of `relative` taken off.
std::filesystem::path folder_of_entry(std::string_view relative, const std::filesystem::path& full);

}  // namespace kirova::mcp
