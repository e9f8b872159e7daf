// The fonts a canvas draws with, and the process-wide cache that lets every canvas with the same font
// files share one collection without keeping it alive.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "htmldraw/text/font_collection.h"
#include "render/walk.h"

namespace kirova::render {

// A loaded collection with what the rebuild reports of it.
struct FontSet {
  std::shared_ptr<const htmldraw::text::FontCollection> fonts;
  std::vector<std::string> families;              // in the order first met, each once
  std::vector<std::filesystem::path> font_files;  // those that loaded, in load order
};

struct FontCacheEntry {
  std::vector<FileStamp> stamps;  // the font files the collection was loaded from, in load order
  std::vector<std::string> families;
  std::vector<std::filesystem::path> font_files;
  std::weak_ptr<const htmldraw::text::FontCollection> fonts;
};

struct FontCache {
  std::mutex mutex;
  std::vector<FontCacheEntry> entries;
};

// The only process-wide state of the renderer.
extern FontCache FONT_CACHE;

// Loads the listed files into a new collection; a file that can't be read is passed over, one the
// collection refuses is logged and passed over.
FontSet load_fonts(const std::vector<FileStamp>& font_list);

// The collection of exactly these files: the cache's while any canvas still holds it, else loaded
// now (under the cache's lock, so two canvases never load the same files twice) and remembered.
FontSet shared_fonts(const std::vector<FileStamp>& font_list);

}  // namespace kirova::render
