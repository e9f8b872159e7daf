// The secure random draws of the connections module, all from getrandom.
#include "models/connections/secure_random.h"

#include <sys/random.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstdlib>

namespace kirova::models::connections {

namespace {

void fill(void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t got = ::getrandom(bytes, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Without a random source no token or name can be trusted; this only happens on a broken kernel.
      std::abort();
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
}

}  // namespace

std::uint64_t secure_word() {
  std::uint64_t word = 0;
  fill(&word, sizeof word);
  return word;
}

std::uint64_t random_below(std::uint64_t n, const WordSource& words) {
  for (;;) {
    const unsigned __int128 product = static_cast<unsigned __int128>(n) * words();
    const auto low = static_cast<std::uint64_t>(product);
    // A low half of at least n is above 2^64 mod n (which is below n) without computing it.
    if (low >= n || low >= (-n) % n) return static_cast<std::uint64_t>(product >> 64);
  }
}

std::string new_uuid() {
  unsigned char b[16];
  fill(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  return fmt::format(
      "{:02X}{:02X}{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}",
      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

}  // namespace kirova::models::connections
