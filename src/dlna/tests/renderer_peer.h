// A real media renderer as the television, run in the renderer's side of a NetnsPair and playing into
// fakesink: gmediarender (AVTransport:1), or rygel with its playbin plugin (MediaRenderer:2, AVTransport:2).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "netns.h"

namespace kirova::dlna::testing {

enum class RendererKind { gmediarender, rygel };

const char* program_of(RendererKind kind);

class RendererPeer {
 public:
  // `folder` holds its log and, for rygel, its configuration, session bus and state. gmediarender takes
  // `udn` ("uuid:…"); rygel makes its own, kept in the folder across restarts.
  RendererPeer(RendererKind kind, const NetnsPair& pair, std::filesystem::path folder, std::string name,
               std::string udn);
  ~RendererPeer();
  RendererPeer(const RendererPeer&) = delete;
  RendererPeer& operator=(const RendererPeer&) = delete;

  // Starts it (again); `answers` tells when it is up.
  void start();
  // Ends it (SIGTERM, then SIGKILL), as a set that is switched off.
  void kill();
  // Waits, from our side, until it describes itself; false when it did not within `limit`.
  bool answers(std::chrono::milliseconds limit);

  // Where it describes itself; known once it answered.
  const std::string& description_url() const { return description_url_; }
  std::string log() const;

 private:
  bool describes_itself();

  RendererKind kind_;
  const NetnsPair& pair_;
  std::filesystem::path folder_;
  std::string name_, udn_;
  std::string description_url_;
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace kirova::dlna::testing
