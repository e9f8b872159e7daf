// Draws from the system's secure random source (getrandom): bytes, a uniform number below a bound, and
// random UUIDs for names nobody else may guess or take.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kirova::models::connections {

// One 64-bit word from the secure source; tests give `random_below` their own words.
std::uint64_t secure_word();
using WordSource = std::function<std::uint64_t()>;

// A uniform number in 0..<n (n at least 1), without modulo bias: the high half of n × r, with r drawn
// again while the low half falls below 2^64 mod n.
std::uint64_t random_below(std::uint64_t n, const WordSource& words = secure_word);

// A version-4 UUID in its canonical upper-case text form (8-4-4-4-12).
std::string new_uuid();

}  // namespace kirova::models::connections
