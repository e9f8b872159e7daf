// The package check of a face of the user's, and the load that runs it first.
#include "faces/package.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/folder.h"
#include "faces/loaded_face.h"

namespace kirova::faces {

namespace {

// The name's extension is html in any case; a name with only a leading dot has none.
bool is_template_name(std::string_view name) {
  // The last dot counts: "page.HTML" is a template name, "page.html.bak" isn't.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view extension = name.substr(dot + 1);
  return extension.size() == 4 && std::ranges::equal(extension, std::string_view("html"), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
         });
}

// The entry's path relative to the face folder, or the whole path when it lies elsewhere.
std::string relative_text(const std::filesystem::path& root, const std::filesystem::path& entry) {
  // This compares the paths as text and doesn't touch the disk, so links aren't resolved.
  auto relative = entry.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return entry.string();
  return relative.string();
}

base::Result<void> add_file(std::string_view name, std::uint64_t size, PackageCounts& counts) {
  // The size is added before the comparison, so files of exactly 32 MB together pass and one more
  // byte fails.
  counts.bytes += size;
  if (counts.bytes > max_bytes) {
    return base::fail(
        rule_error(rule_size, fmt::format("its files are more than {} MB together", max_bytes >> 20)));
  }
  if (is_template_name(name)) {
    // A template's bytes count towards both limits.
    counts.template_bytes += size;
    if (counts.template_bytes > max_template_bytes) {
      return base::fail(rule_error(
          rule_size, fmt::format("its templates are more than {} KB together", max_template_bytes >> 10)));
    }
  }
  return {};
}

}  // namespace

base::Error rule_error(std::string_view rule, std::string message) {
  return base::Error::tagged(std::string(rule), std::move(message));
}

base::Result<void> check_user_folder(const std::filesystem::path& folder) {
  struct stat info;
  // Links::keep looks at the link itself; if it were followed, the link check below could never
  // match.
  if (int error = base::look(folder, base::Links::keep, info)) {
    return base::fail(base::errno_error(error).context(folder.string()));
  }
  if (S_ISLNK(info.st_mode)) {
    return base::fail(rule_error(
        rule_files, "its folder is a link; a face of yours is a plain folder (move the face itself in)"));
  }
  // Unlike the rule problems, this error and the failed look above carry no rule tag.
  if (!S_ISDIR(info.st_mode)) return base::fail(fmt::format("{} isn't a folder", folder.string()));
  PackageCounts counts;
  // The walk starts at depth 0 with fresh counters, so nothing carries over from another check.
  return check_package_tree(folder, folder, 0, counts);
}

base::Result<void> check_package_tree(const std::filesystem::path& root, const std::filesystem::path& folder,
                                      std::uint64_t depth, PackageCounts& counts) {
  auto listing = base::read_folder(folder);
  // The path is added here because opening is the first step to touch this folder.
  if (listing.open_error) return base::fail(base::errno_error(listing.open_error).context(folder.string()));
  if (listing.read_error) return base::fail(base::errno_error(listing.read_error));
  // Sorting makes the outcome repeatable: with several problems in a folder, the same one is
  // reported whatever order the file system lists them in.
  std::ranges::sort(listing.names);  // std::string compares as unsigned bytes
  for (const auto& name : listing.names) {
    const auto entry = folder / name;
    struct stat info;
    if (int error = base::look(entry, base::Links::keep, info)) return base::fail(base::errno_error(error));
    if (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)) {
      // A folder is counted before its contents, and the 257th entry fails. Links and special
      // files needn't be counted, because they end the walk below.
      if (++counts.entries > max_entries) {
        return base::fail(
            rule_error(rule_size, fmt::format("it holds more than {} files and folders", max_entries)));
      }
    }
    if (S_ISDIR(info.st_mode)) {
      // A folder directly in the face folder is at depth 1. Depth 8 is still walked and a folder
      // inside it is refused, which also bounds the recursion.
      if (depth + 1 > max_depth) {
        return base::fail(rule_error(rule_size, fmt::format("{} is more than {} folders deep",
                                                            relative_text(root, entry), max_depth)));
      }
      // The same `counts` goes down, so the limits hold for the whole tree and not per folder.
      KIROVA_TRY(check_package_tree(root, entry, depth + 1, counts));
    } else if (S_ISREG(info.st_mode)) {
      KIROVA_TRY(add_file(name, static_cast<std::uint64_t>(info.st_size), counts));
    } else if (S_ISLNK(info.st_mode)) {
      return base::fail(rule_error(
          rule_files,
          fmt::format("{} is a link; a face of yours holds plain files only (copy what it links to "
                      "into the face's folder)",
                      relative_text(root, entry))));
    } else {
      return base::fail(
          rule_error(rule_files, fmt::format("{} isn't a plain file or folder", relative_text(root, entry))));
    }
  }
  return {};
}

base::Result<LoadedFace> LoadedFace::load_user(const std::filesystem::path& folder) {
  // The check runs before load reads anything from the folder. Its errors don't name the face, so
  // the name is added here; those from load already do.
  KIROVA_TRY_CONTEXT(check_user_folder(folder), fmt::format("face \"{}\"", folder_face_id(folder)));
  LoadedFace face = KIROVA_TRY(load(folder));
  // load has no way of knowing whose face it reads, so the mark is set afterwards.
  face.info.from_user = true;
  return face;
}

}  // namespace kirova::faces
