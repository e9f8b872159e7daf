// The application's build information: its name, id and version, and the update feed and signing key
// that only a self-contained build carries. An installation keeps it in a file beside the program, as
// a bundle keeps its Info dictionary; a program run from its build tree has what it was compiled with.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kirova::app {

struct BuildInfo {
  std::string name;
  std::string id;
  std::string version;
  std::string feed_url;    // empty: a build updated by its package manager
  std::string public_key;  // base64 Ed25519 key that signs updates; empty likewise
};

// What CMake wrote when this program was compiled.
BuildInfo compiled_build();

// `<bin>/../share/lumetra/build-info.json` for the program at `program`.
std::filesystem::path build_info_file(const std::filesystem::path& program);

// The build information in a build-info.json text (a JSON object of texts "name", "id", "version",
// "update_feed" and "update_public_key"). A name, id or version that isn't a text keeps the compiled
// one; a feed or key that isn't a text is empty. None when the text isn't a JSON object.
std::optional<BuildInfo> read_build_info(std::string_view text, const BuildInfo& compiled);

// This program's own build information: its installation's file when there is one, else the compiled
// values. Read once.
const BuildInfo& this_build();

}  // namespace kirova::app
