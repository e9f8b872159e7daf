// Checking the files an AI app sends, writing them into a folder, keeping a replaced face's other
// files, and the one-step swap of two folders.
#include "mcp/face_writing.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>

#include <fmt/format.h>

#include "base/file.h"
#include "base/join.h"
#include "check/situations.h"
#include "faces/package.h"
#include "mcp/face_files.h"

namespace kirova::mcp {

namespace {

std::size_t piece_count(std::string_view path) {
  return static_cast<std::size_t>(std::ranges::count(path, '/')) + 1;
}

std::string joined(const std::vector<std::string>& items) {
  return base::join(items, ", ", [](const std::string& item) { return item; });
}

// Creates the file's folder and those above it, as mkdir -p with 0777 before the mask.
base::Result<void> make_parents(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return base::fail(base::system_error(error));
  return {};
}

base::Result<void> copy_from(int source, const std::filesystem::path& target) {
  base::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out) return base::fail(base::errno_error(errno));
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(source, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return base::fail(base::errno_error(errno));
    if (got == 0) return {};
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out.get(), buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return base::fail(base::errno_error(errno));
      done += put;
    }
  }
}

}  // namespace

base::Result<FaceFiles> check_files(const nlohmann::json& files) {
  if (!files.is_object())
    return base::fail(
        "files should be an object of path \u2192 text, e.g. {\"face.toml\": \"\u2026\", \"main.html\": "
        "\"\u2026\"}");
  if (!files.contains("face.toml")) return base::fail("files needs face.toml");
  if (files.size() > max_face_files)
    return base::fail(fmt::format("a face holds at most {} files", max_face_files));
  FaceFiles checked;
  std::size_t total = 0;
  for (const auto& [path, text] : files.items()) {  // nlohmann's objects iterate in key order
    if (!is_safe_path(path))
      return base::fail(fmt::format(
          "\"{}\" isn't a path inside the face's folder, like \"main.html\" or \"assets/rain.svg\"", path));
    if (piece_count(path) > max_folders_deep + 1)
      return base::fail(fmt::format("\"{}\" is more than {} folders deep", path, max_folders_deep));
    if (!is_text_kind(path))
      return base::fail(
          fmt::format("\"{}\": a face is sent as face.toml, templates (.html) and SVG images under "
                      "assets/, all text; draw anything else with CSS or inline SVG",
                      path));
    if (!text.is_string()) return base::fail(fmt::format("\"{}\" should be the file's text", path));
    const auto& content = text.get_ref<const std::string&>();
    total += content.size();
    if (total > max_files_bytes)
      return base::fail(fmt::format("a face's files are at most {} MB together", max_files_bytes >> 20));
    checked.emplace(path, content);
  }
  return checked;
}

base::Result<std::string_view> situation_by_name(std::string_view name) {
  const auto found = std::ranges::find(check::SITUATIONS, name);
  if (found != check::SITUATIONS.end()) return *found;
  std::string names;
  for (auto situation : check::SITUATIONS) names += (names.empty() ? "" : ", ") + std::string(situation);
  return base::fail(fmt::format("no situation \"{}\" (there are {}, or all)", name, names));
}

base::Result<std::vector<std::string_view>> previews_arg(const nlohmann::json& arguments) {
  auto given = arguments.find("previews");
  if (given == arguments.end() || given->is_null()) return std::vector<std::string_view>{"full", "empty"};
  if (!given->is_array()) return base::fail("previews should be a list of situations");
  std::vector<std::string_view> names;
  for (const auto& element : *given) {
    if (!element.is_string()) return base::fail("previews should be a list of situations");
    const auto& name = element.get_ref<const std::string&>();
    if (name == "all")
      return std::vector<std::string_view>(check::SITUATIONS.begin(), check::SITUATIONS.end());
    names.push_back(KIROVA_TRY(situation_by_name(name)));
  }
  return names;
}

base::Result<bool> bool_arg(const nlohmann::json& value, std::string_view message) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  return base::fail(std::string(message));
}

base::Result<void> write_files(const std::filesystem::path& folder, const FaceFiles& files) {
  if (::mkdir(folder.c_str(), 0777) != 0)
    return base::fail(base::errno_error(errno).context(folder.string()));
  for (const auto& [relative, text] : files) {
    auto path = folder / relative;
    KIROVA_TRY_CONTEXT(make_parents(path), fmt::format("{}: making its folder", relative));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (out) out.close();
    if (!out)
      return base::fail(base::errno_error(errno ? errno : EIO).context(fmt::format("writing {}", relative)));
  }
  return {};
}

base::Result<KeptFiles> keep_assets(const std::filesystem::path& old_face,
                                    const std::filesystem::path& new_face, const FaceFiles& files) {
  KeptFiles report;
  if (auto checked = faces::check_user_folder(old_face); !checked) {
    report.unreadable = checked.error().to_string();
    return report;
  }
  const auto entries = KIROVA_TRY(face_files(old_face));
  for (const auto& entry : entries) {
    if (files.contains(entry.relative)) continue;
    if (read_text_file(entry.relative, entry.full)) {
      report.dropped.push_back(entry.relative);
      continue;
    }
    // Opened piece by piece without following links, so only a file inside the old face is kept.
    auto source = open_in_face(old_face, entry.relative);
    if (!source) continue;
    auto target = new_face / entry.relative;
    KIROVA_TRY(make_parents(target));
    auto by_descriptor = fmt::format("/proc/self/fd/{}", source->get());
    if (::linkat(AT_FDCWD, by_descriptor.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0)
      KIROVA_TRY_CONTEXT(copy_from(source->get(), target), fmt::format("keeping {}", entry.relative));
    report.kept.push_back(entry.relative);
  }
  return report;
}

std::string replaced_report(const KeptFiles& report) {
  std::string text;
  if (!report.kept.empty())
    text += fmt::format("\nKept from the face it replaces (they can't be sent as text): {}.",
                        joined(report.kept));
  if (!report.dropped.empty())
    text += fmt::format("\nNot in the new version, so they go: {}.", joined(report.dropped));
  if (report.unreadable)
    text += fmt::format("\nNothing of the face it replaces is kept, as it can't be read safely: {}",
                        *report.unreadable);
  return text;
}

base::Result<void> swap_folders(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.native().find('\0') != std::string::npos || b.native().find('\0') != std::string::npos)
    return base::fail(base::errno_error(EINVAL));
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
    return base::fail(base::errno_error(errno));
  return {};
}

base::Result<std::filesystem::path> make_temporary_folder(const std::filesystem::path& parent,
                                                          std::string_view prefix) {
  while (true) {
    auto folder = parent / (std::string(prefix) + base::random_name(6));
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    if (errno != EEXIST) return base::fail(base::errno_error(errno).context(folder.string()));
  }
}

}  // namespace kirova::mcp
