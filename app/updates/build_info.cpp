// Finding and reading the installation's build information; a file that is missing or isn't a JSON
// object leaves the compiled values, so a damaged installation still starts.
#include "updates/build_info.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "base/file.h"
#include "base/log.h"

namespace kirova::app {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t file_limit = 64 * 1024;

std::optional<std::string> text_of(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

fs::path build_info_file(const fs::path& program) {
  return program.parent_path().parent_path() / "share" / "lumetra" / "build-info.json";
}

std::optional<BuildInfo> read_build_info(std::string_view text, const BuildInfo& compiled) {
  const auto object = nlohmann::json::parse(text, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  return BuildInfo{
      .name = text_of(object, "name").value_or(compiled.name),
      .id = text_of(object, "id").value_or(compiled.id),
      .version = text_of(object, "version").value_or(compiled.version),
      .feed_url = text_of(object, "update_feed").value_or(""),
      .public_key = text_of(object, "update_public_key").value_or(""),
  };
}

const BuildInfo& this_build() {
  // A function-local static: read once, even when two threads ask first together.
  static const BuildInfo info = [] {
    const auto compiled = compiled_build();
    std::error_code error;
    const auto program = fs::read_symlink("/proc/self/exe", error);
    if (error) return compiled;
    const auto file = build_info_file(program);
    if (!fs::exists(file, error)) return compiled;
    const auto text = base::read_file(file, file_limit);
    auto read = text ? read_build_info(*text, compiled) : std::nullopt;
    if (!read) {
      base::log("updates", "ignored " + file.string() + ": it is not a JSON object of texts");
      return compiled;
    }
    return *read;
  }();
  return info;
}

}  // namespace kirova::app
