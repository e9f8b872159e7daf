// walk_files, extension_lower and is_font_file.
#include "render/walk.h"

#include <sys/stat.h>

#include <string_view>
#include <system_error>

#include "base/utf8.h"

namespace kirova::render {

namespace fs = std::filesystem;

namespace {

// The entry's own metadata; false when it can't be read.
bool stamp_of(const fs::path& path, FileStamp& stamp) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  stamp.path = path;
  stamp.modified_secs = st.st_mtim.tv_sec;
  stamp.modified_nanos = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

}  // namespace

void walk_files(const fs::path& dir, bool follow_links, unsigned depth, std::vector<FileStamp>& out) {
  if (depth > MAX_WALK_DEPTH) return;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::path path = it->path();
    std::error_code type_ec;
    const bool is_link = it->is_symlink(type_ec);
    if (type_ec) continue;
    if (is_link) {
      FileStamp stamp;
      if (stamp_of(path, stamp)) out.push_back(std::move(stamp));
      if (!follow_links) continue;
    }
    std::error_code dir_ec;
    if (fs::is_directory(path, dir_ec)) {
      walk_files(path, follow_links, depth + 1, out);
      continue;
    }
    if (is_link) continue;
    FileStamp stamp;
    if (stamp_of(path, stamp)) out.push_back(std::move(stamp));
  }
}

std::string extension_lower(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  if (!base::is_utf8(ext)) return {};
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

bool is_font_file(const fs::path& path) {
  const std::string ext = extension_lower(path);
  return ext == "ttf" || ext == "otf" || ext == "ttc" || ext == "otc" || ext == "woff" || ext == "woff2";
}

}  // namespace kirova::render
