// The metadata snapshot of a folder tree, compared between reloads to see whether a face changed.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kirova::render {

// One entry as the snapshot sees it: its own metadata (a link's, not its target's).
struct FileStamp {
  std::filesystem::path path;  // the scanned folder joined with the names below it
  std::int64_t modified_secs = 0;
  std::uint32_t modified_nanos = 0;
  std::uint64_t size = 0;

  // Paths compare component by component, then the time, then the size.
  auto operator<=>(const FileStamp&) const = default;
  bool operator==(const FileStamp&) const = default;
};

// Folders more than this many levels below the scanned one are not entered.
inline constexpr unsigned MAX_WALK_DEPTH = 16;

// Appends a stamp for every file and link under `dir`, in listing order. A link is stamped; with
// `follow_links` a link to a folder is also walked. What can't be listed or read is passed over.
void walk_files(const std::filesystem::path& dir, bool follow_links, unsigned depth,
                std::vector<FileStamp>& out);

// The extension of the last component in ASCII lower case ("HTML" gives "html"); empty when there is
// none, the name is just a leading dot and letters, or it isn't valid UTF-8.
std::string extension_lower(const std::filesystem::path& path);

// ttf, otf, ttc, otc, woff or woff2 in any case.
bool is_font_file(const std::filesystem::path& path);

}  // namespace kirova::render
