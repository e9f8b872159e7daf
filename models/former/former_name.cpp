// Every step here is best effort and never fails the launch: what cannot be moved stays where it is and
// becomes a text for the log, and removing leftovers (the old socket, emptied folders) ignores failures.
#include "models/former/former_name.h"

#include <algorithm>
#include <cstdio>

namespace kirova::models {

namespace fs = std::filesystem;

namespace {

constexpr const char* old_socket = "mcp.sock";
constexpr const char* finder_file = ".DS_Store";

// Every entry's name, hidden ones included, in plain text order; none when the folder cannot be listed.
std::optional<std::vector<std::string>> sorted_names(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A folder that still holds items left behind is kept: an unreadable one counts as not empty, and
// `fs::remove` does not delete a folder with contents.
void remove_if_empty(const fs::path& folder) {
  std::error_code ignored;
  if (fs::is_empty(folder, ignored) && !ignored) fs::remove(folder, ignored);
}

}  // namespace

fs::path FormerName::settings_file(const fs::path& config_home) {
  return config_home / name / "settings.json";
}

fs::path FormerName::folder(const fs::path& data_home) { return data_home / name; }

std::optional<FormerName::Settings> FormerName::persistent_domain(const fs::path& settings_file) {
  std::error_code error;
  if (!fs::is_regular_file(settings_file, error)) return std::nullopt;
  return SettingsFile(settings_file).values();
}

void FormerName::copy_defaults(const std::function<std::optional<Settings>()>& former, SettingsFile& into) {
  // Checked before `former()` is called, so after the one copy the old settings are not even read.
  // Only the boolean true counts as copied.
  const auto flag = into.get(copied_flag);
  if (flag && flag == SettingValue(true)) return;
  const auto settings = former();
  // Nothing seen yet: the next launch tries again.
  if (!settings || settings->empty()) return;
  for (const auto& [key, value] : *settings) {
    // Our own value wins: with faceID "mine" here and "old" there, "mine" stays, while a key we
    // lack is copied.
    if (!into.get(key)) into.set(key, value);
  }
  // Set last, so a copy that was cut short is tried again and skips the keys it already brought
  // over.
  into.set(copied_flag, true);
}

std::vector<std::string> FormerName::move_folder(const fs::path& old_folder, const fs::path& new_folder) {
  auto names = sorted_names(old_folder);
  if (!names) return {};
  // Taken off the list before the check for emptiness, so a folder holding only the socket is
  // removed and no new folder is made for it.
  if (std::erase(*names, old_socket) > 0) {
    std::error_code ignored;
    fs::remove(old_folder / old_socket, ignored);
  }
  if (names->empty()) {
    remove_if_empty(old_folder);
    return {};
  }

  std::error_code error;
  fs::create_directories(new_folder, error);
  if (error) return {old_folder.string() + ": couldn't make " + new_folder.string() + ": " + error.message()};

  std::vector<std::string> left;
  for (const auto& name : *names) {
    // Merging is allowed only for items directly in the old folder; `move_item` passes false for
    // what lies inside them.
    auto texts = move_item(old_folder / name, new_folder / name, true);
    left.insert(left.end(), texts.begin(), texts.end());
  }
  remove_if_empty(old_folder);
  return left;
}

std::vector<std::string> FormerName::move_item(const fs::path& source, const fs::path& destination,
                                               bool merge) {
  std::error_code absent;
  // Looks at the entry itself without following links, so a dangling link counts as present and is
  // not replaced by the rename.
  const auto there = fs::symlink_status(destination, absent);
  if (absent || !fs::exists(there)) {
    if (auto error = internal::move_entry(source, destination))
      return {source.string() + ": " + error.message()};
    return {};
  }
  // Both sides have one: ours is kept and the old one dropped, with no text for the log.
  if (source.filename() == finder_file) {
    std::error_code ignored;
    fs::remove(source, ignored);
    return {};
  }
  std::error_code ignored;
  // Both sides must be real folders; a link to a folder falls through to the collision text, so
  // nothing is moved through it.
  if (merge && fs::is_directory(fs::symlink_status(source, ignored)) && fs::is_directory(there)) {
    std::vector<std::string> left;
    for (const auto& name : sorted_names(source).value_or(std::vector<std::string>{})) {
      auto texts = move_item(source / name, destination / name, false);
      left.insert(left.end(), texts.begin(), texts.end());
    }
    remove_if_empty(source);
    return left;
  }
  return {source.string() + ": " + destination.string() + " is there already"};
}

namespace internal {

std::error_code plain_rename(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  return error;
}

std::error_code move_entry(const fs::path& from, const fs::path& to, const RenameStep& rename) {
  const auto error = rename(from, to);
  // Success leaves here too, as does each failure that copying is not meant to solve.
  if (error != std::errc::cross_device_link) return error;
  std::error_code copied;
  // Links are copied as links, so a relative link inside a face keeps its target text.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, copied);
  if (copied) {
    std::error_code ignored;
    // `move_item` calls this only when it found nothing at `to`, so what is removed is this copy's
    // own partial result.
    fs::remove_all(to, ignored);
    return copied;
  }
  std::error_code removed;
  fs::remove_all(from, removed);
  // An error here means the copy is complete but the original could not be fully removed.
  return removed;
}

}  // namespace internal

}  // namespace kirova::models
