// A small transport-stream reader for tests: packets back into PES units with their PTS and PCR.
// Deliberately simple and strict, so a malformed packet shows up as a failed expectation.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kirova::ts::testing {

struct Unit {
  std::uint16_t pid = 0;
  std::optional<std::uint64_t> pcr;  // of the unit's first packet
  bool random_access = false;
  std::vector<std::uint8_t> payload;  // the section (after pointer_field) or the whole PES

  std::uint64_t pts() const {
    const auto* p = payload.data() + 9;
    return (std::uint64_t{p[0] & 0x0Eu} << 29) | (std::uint64_t{p[1]} << 22) |
           (std::uint64_t{p[2] & 0xFEu} << 14) | (std::uint64_t{p[3]} << 7) | (p[4] >> 1);
  }
  std::span<const std::uint8_t> pes_data() const { return std::span(payload).subspan(14); }
};

// Splits `stream` into units, checking sync bytes and each PID's continuity counter as it goes.
inline std::vector<Unit> read_units(std::span<const std::uint8_t> stream,
                                    std::uint8_t (&continuity)[0x2000]) {
  std::vector<Unit> units;
  EXPECT_EQ(stream.size() % 188, 0u);
  for (std::size_t at = 0; at + 188 <= stream.size(); at += 188) {
    const std::uint8_t* p = stream.data() + at;
    EXPECT_EQ(p[0], 0x47) << "packet at " << at;
    const bool start = p[1] & 0x40;
    const std::uint16_t pid = static_cast<std::uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
    const int control = (p[3] >> 4) & 3;
    EXPECT_EQ(p[3] & 0x0F, continuity[pid] & 0x0F) << "continuity of PID " << pid << " at " << at;
    ++continuity[pid];
    std::size_t payload_at = 4;
    std::optional<std::uint64_t> pcr;
    bool random_access = false;
    if (control == 3) {
      const std::uint8_t length = p[4];
      if (length > 0) {
        random_access = p[5] & 0x40;
        if (p[5] & 0x10) {
          const std::uint64_t base = (std::uint64_t{p[6]} << 25) | (std::uint64_t{p[7]} << 17) |
                                     (std::uint64_t{p[8]} << 9) | (std::uint64_t{p[9]} << 1) | (p[10] >> 7);
          pcr = base * 300 + (((p[10] & 1u) << 8) | p[11]);
        }
      }
      payload_at = 5 + length;
    } else {
      EXPECT_EQ(control, 1);
    }
    if (start) {
      units.push_back({.pid = pid, .pcr = pcr, .random_access = random_access, .payload = {}});
      if (pid == 0x0000 || pid == 0x1000) ++payload_at;  // pointer_field
    }
    EXPECT_FALSE(units.empty() || units.back().pid != pid) << "continuation without a start at " << at;
    if (!units.empty()) units.back().payload.insert(units.back().payload.end(), p + payload_at, p + 188);
  }
  return units;
}

}  // namespace kirova::ts::testing
