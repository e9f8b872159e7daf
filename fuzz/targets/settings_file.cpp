// Fuzz target: the settings file's text read into typed values, which must write a text that reads back
// as the very same values (a NaN counting as itself).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz_target.h"
#include "models/settings_file.h"

namespace {

using kirova::models::SettingValue;
using kirova::models::SettingValues;

bool same(const SettingValue& a, const SettingValue& b) {
  const auto* x = std::get_if<double>(&a);
  const auto* y = std::get_if<double>(&b);
  if (x && y)
    return (std::isnan(*x) && std::isnan(*y)) ||
           std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(*y);
  return a == b;
}

bool same(const SettingValues& a, const SettingValues& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || !same(i->second, j->second)) return false;
  return true;
}

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  const auto values =
      kirova::models::read_settings(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!values) return 0;
  const auto again = kirova::models::read_settings(kirova::models::settings_text(*values));
  if (!again || !same(*values, *again)) {
    std::fprintf(stderr, "settings_file: the written settings read back otherwise\n");
    std::abort();
  }
  return 0;
}
