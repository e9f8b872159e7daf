// The loopback renderer of the cast bench in a process of its own, as a television is a device of its
// own: its HTTP server's threads, memory and CPU time then don't count as the cast's.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "base/deadline_reader.h"
#include "base/reader.h"
#include "base/unique_fd.h"

namespace kirova::bench {

// The child's side: runs the renderer, writes its description URL and then the stream URL to `out`, one
// line each, and lives until it is ended or its parent dies.
[[noreturn]] void serve_renderer(int out);

class RendererProcess {
 public:
  // Starts this program again as the renderer, with `flag` as its one argument.
  explicit RendererProcess(const std::string& flag);
  ~RendererProcess();
  RendererProcess(const RendererProcess&) = delete;
  RendererProcess& operator=(const RendererProcess&) = delete;

  bool running() const { return pid_ > 0; }
  // The renderer's description URL; empty when the renderer didn't start.
  const std::string& description_url() const { return description_url_; }
  // The stream URL the cast handed the renderer, once it has one; nothing after `limit`.
  std::optional<std::string> stream_url(std::chrono::milliseconds limit);

 private:
  std::optional<std::string> read_line(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  base::UniqueFd from_child_;
  base::DeadlineReader deadline_{-1, std::chrono::steady_clock::now()};
  base::BufferedReader lines_{deadline_.source()};
  std::string description_url_;
};

}  // namespace kirova::bench
