// Rewriting a settings file that belongs to another program: through its symbolic link, never half
// written, never over a change the other program made meanwhile, with its modes kept and a backup beside it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kirova::models::connections {

// Bytes of a file, or none when there is no file (or nothing to write).
using FileContent = std::optional<std::string>;

// Whether `path` names something, following links (a link to nothing is not there).
bool item_exists(const std::filesystem::path& path);

// Distinct from the application's own settings store (models/settings_file.h): this one edits files
// other programs own, blocking, off the main thread.
class SettingsFile {
 public:
  struct Failure {
    enum class Kind { io, busy, broken_link, edit };
    Kind kind;
    std::string text;  // the system's message for io; the edit's own error text for edit
    bool operator==(const Failure&) const = default;
  };
  template <class T>
  using Result = std::expected<T, Failure>;
  // From the current content to the new one (none: nothing to write); fails with its own text.
  using Edit = std::function<std::expected<FileContent, std::string>(const FileContent&)>;

  SettingsFile(std::filesystem::path url, std::string owner, bool secret);

  const std::filesystem::path& url() const { return url_; }
  const std::string& owner() const { return owner_; }
  bool secret() const { return secret_; }
  // Beside `url` itself (beside the link, named after it), "<name>.<owner>-backup".
  std::filesystem::path backup_url() const;

  // The file really read and written: every link resolved; broken_link for a link to nothing.
  Result<std::filesystem::path> target() const;
  Result<FileContent> read() const;
  // Read, edit, skip when unchanged, read again and compare, write; one retry, then busy. True when written.
  Result<bool> update(const Edit& edit) const;
  Result<void> write(const std::string& content, const FileContent& replacing) const;

  // Exactly these bytes at `path` in one step: a fresh temporary file beside it, renamed over it.
  static Result<void> replace_atomically(const std::filesystem::path& path, const std::string& bytes,
                                         std::uint16_t mode);

 private:
  std::filesystem::path url_;
  std::string owner_;
  bool secret_;
};

}  // namespace kirova::models::connections
