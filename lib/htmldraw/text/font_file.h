// A font file for the faces that read it: bytes handed in, or a file on disk whose bytes are read only
// when a face first needs them, so the fonts a page never uses stay on disk.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace htmldraw::text {

class FontFile {
 public:
  using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

  static std::shared_ptr<const FontFile> from_bytes(std::vector<std::uint8_t> bytes);
  // Takes note of a regular file; the platform's error text when it can't be opened or is no regular file.
  static std::expected<std::shared_ptr<const FontFile>, std::string> open(const std::filesystem::path& path);

  FontFile(const FontFile&) = delete;
  FontFile& operator=(const FontFile&) = delete;

  // The file's bytes: those of faces that still hold them, else read now. A file that is no longer the
  // one opened (another file under its name, or rewritten in place) is refused, so that every face of a
  // collection reads the font it was matched as. Safe from many threads at once.
  std::expected<Bytes, std::string> read() const;

 private:
  FontFile() = default;

  Bytes handed_;  // bytes handed in, held for good
  std::filesystem::path path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  off_t size_ = 0;
  timespec modified_{};
  mutable std::mutex mutex_;  // over `read_`
  mutable std::weak_ptr<const std::vector<std::uint8_t>> read_;
};

}  // namespace htmldraw::text
