// The application's build information, written by CMake at configure time: its name, id and version, and
// the update feed and signing key that only a self-contained build carries.
#pragma once

#include <string>

namespace kirova::app {

struct BuildInfo {
  std::string name;
  std::string id;
  std::string version;
  std::string feed_url;    // empty: a build updated by its package manager
  std::string public_key;  // base64 Ed25519 key that signs updates; empty likewise
};

// This program's own build information.
BuildInfo this_build();

}  // namespace kirova::app
