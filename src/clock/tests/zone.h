// Tests that read local time set the C library's time zone; this puts the process's own zone back
// afterwards, so a later test in the same process sees no change.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace kirova::clock::testing {

class ScopedZone {
 public:
  ScopedZone() {
    if (const char* zone = std::getenv("TZ")) saved_ = zone;
  }
  explicit ScopedZone(const char* zone) : ScopedZone() { use(zone); }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;
  ~ScopedZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  void use(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace kirova::clock::testing
