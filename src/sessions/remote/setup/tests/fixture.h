// What the set-up tests share: a private temporary folder, small executable scripts, and HOME set for a test.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sessions/remote/host.h"

namespace kirova::sessions::remote::setup::testing {

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// An enabled host with the alias and port.
inline RemoteHost host(std::string alias, std::optional<std::uint16_t> port = std::nullopt) {
  return {.alias = std::move(alias), .enabled = true, .port = port, .name = std::nullopt};
}

void write_text(const std::filesystem::path& path, std::string_view text);
std::string read_text(const std::filesystem::path& path);
// A shell script with mode 0755.
void write_script(const std::filesystem::path& path, std::string_view body);

// Sets an environment variable (or unsets it for nullopt) and puts back the old value at the end.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace kirova::sessions::remote::setup::testing
