// Whole-file reads and the atomic whole-file write that every module that saves files shares.
#pragma once

#include <chrono>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kirova::base {

// Writes `bytes` to a temporary file beside `target`, flushes it to disk and renames it over
// `target`, so readers see the old file or the new one, never a part. On failure the temporary
// file is removed and `target` is untouched. `mode` is the new file's permission bits (0600 for secrets).
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                               unsigned mode = 0644);

// Removes what `write_file_atomic` left beside `target` when its process died mid-write: regular files of
// its temporary naming (".<name>.tmp-" and six letters or digits) last changed before `before`, so a
// write still running in another process is left alone. Returns how many it removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& target,
                                     std::chrono::system_clock::time_point before);

// Reads a whole regular file of at most `limit` bytes; the error is the platform's text ("File too large"
// past the limit, "not a regular file" for a pipe or device, which is never waited on).
Result<std::string> read_file(const std::filesystem::path& path,
                              std::size_t limit = std::numeric_limits<std::size_t>::max());

// A random name part of `length` characters from A-Z, a-z and 0-9 (for temporary names).
std::string random_name(std::size_t length);

}  // namespace kirova::base
