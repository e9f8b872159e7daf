// A core behind the call table for the application's tests: the linked library for buffers, version and
// checksums, and a few exports whose status and bytes each test sets, to reach what a core built from
// the same tree never sends.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/call.h"

namespace kirova::core::testing {

struct FakeCore {
  // What the next faked export answers: its status code, its error buffer's bytes, its result's bytes.
  std::int8_t code = 0;
  std::vector<std::uint8_t> error;
  std::vector<std::uint8_t> result;
  bool null_error = false;  // code 2 with an empty error buffer

  std::uint32_t version = KIROVA_CONTRACT_VERSION;
  bool wrong_checksum = false;
  std::atomic<int> version_calls{0};
  std::chrono::milliseconds version_delay{0};  // how long the version takes, to hold the first call open
  std::atomic<std::int64_t> references{1};     // of the one fake Caster
  std::atomic<int> clones{0};
  std::atomic<int> frees{0};
};

// The fake every test of this executable talks to, installed before the first call.
FakeCore& fake();
void install_fake_core();

// The core's buffer of these bytes (made by the linked library, so its free takes it back).
CoreBuffer core_bytes(const std::vector<std::uint8_t>& bytes);

}  // namespace kirova::core::testing
