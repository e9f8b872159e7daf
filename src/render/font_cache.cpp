// Font loading and FONT_CACHE.
#include "render/font_cache.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"

namespace kirova::render {

FontCache FONT_CACHE;

FontSet load_fonts(const std::vector<FileStamp>& font_list) {
  auto collection = std::make_shared<htmldraw::text::FontCollection>();
  FontSet set;
  for (const FileStamp& stamp : font_list) {
    // The collection reads a file's bytes for good only once a page draws with one of its faces.
    auto file = htmldraw::text::FontFile::open(stamp.path);
    if (!file) continue;
    auto names = collection->add(std::move(*file));
    if (!names) {
      base::log("render", fmt::format("font {} skipped: {}", stamp.path.string(), names.error()));
      continue;
    }
    const std::size_t known = set.families.size();
    for (std::string& name : *names) {
      const auto before = set.families.begin() + static_cast<std::ptrdiff_t>(known);
      if (std::find(set.families.begin(), before, name) == before) set.families.push_back(std::move(name));
    }
    set.font_files.push_back(stamp.path);
  }
  set.fonts = std::move(collection);
  // One line for the lot: a line a file made every start say nothing a person needs.
  if (!set.font_files.empty())
    base::log("render", fmt::format("{} font files, families {}", set.font_files.size(),
                                    fmt::join(set.families, ", ")));
  return set;
}

FontSet shared_fonts(const std::vector<FileStamp>& font_list) {
  std::lock_guard lock(FONT_CACHE.mutex);
  auto& entries = FONT_CACHE.entries;
  std::erase_if(entries, [](const FontCacheEntry& entry) { return entry.fonts.expired(); });
  for (const FontCacheEntry& entry : entries) {
    if (entry.stamps != font_list) continue;
    // lock() is atomic: a collection whose last holder is letting go right now is not taken.
    if (auto fonts = entry.fonts.lock()) return FontSet{std::move(fonts), entry.families, entry.font_files};
  }
  FontSet set;
  try {
    set = load_fonts(font_list);
    entries.push_back(FontCacheEntry{font_list, set.families, set.font_files, set.fonts});
  } catch (...) {
    // Whatever the list holds now is uncertain; an empty cache only costs a reload.
    entries.clear();
    throw;
  }
  return set;
}

}  // namespace kirova::render
