// Parsed SVG documents kept with their picture, so that a document is parsed once rather than for
// every drawing: each parsed form is lent to one drawing at a time.
#pragma once

#include <librsvg/rsvg.h>

#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace htmldraw::paint::internal {

struct HandleDeleter {
  void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};
using SvgHandle = std::unique_ptr<RsvgHandle, HandleDeleter>;

class ParsedSvg {
 public:
  // A parsed form of `svg`: one that no drawing holds, else parsed now; null when it doesn't parse.
  SvgHandle take(std::span<const std::uint8_t> svg);
  // Back for the next drawing; beyond a few kept (drawings at once), it is let go.
  void give_back(SvgHandle handle);

 private:
  static constexpr std::size_t MOST_IDLE = 4;
  std::mutex mutex_;
  std::vector<SvgHandle> idle_;
};

}  // namespace htmldraw::paint::internal
