// Fuzz target: a face manifest (TOML) read into its fields.
#include <string_view>

#include "faces/manifest.h"
#include "fuzz_target.h"

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  (void)kirova::faces::read_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
