// A font file's bytes, read-only and shared by every face that reads them: a copy handed in, or the
// file itself mapped, whose pages become resident only where a face reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace htmldraw::text {

class FontBytes {
 public:
  // Takes the bytes over.
  static std::shared_ptr<const FontBytes> from_vector(std::vector<std::uint8_t> bytes);
  // Maps a regular file read-only; the platform's error text when it can't be opened or mapped.
  // Whoever replaces a mapped font should write a new file and rename it over the old one (as atomic
  // writes do): a file cut short in place takes pages away from under the faces that read it.
  static std::expected<std::shared_ptr<const FontBytes>, std::string> map_file(
      const std::filesystem::path& path);

  ~FontBytes();
  FontBytes(const FontBytes&) = delete;
  FontBytes& operator=(const FontBytes&) = delete;

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

  // Gives a mapping's resident pages back (they are read from the file again when next touched), so
  // what reading a font's names touched doesn't stay resident for faces nobody draws with. Nothing for
  // a copy.
  void release_pages() const;

 private:
  FontBytes() = default;

  std::vector<std::uint8_t> owned_;
  void* mapping_ = nullptr;  // from mmap, `size_` long
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace htmldraw::text
