// Drawing a face on a short-lived "kirova-render" thread, waited for at most a limit. A gate counts the
// drawings still running past the limit and starts no new one while two or more are.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "care/care.h"
#include "engine/view.h"
#include "render/canvas.h"
#include "video/frame.h"

namespace kirova::engine {

// How long a drawing may take before its waiter gives up on it.
inline constexpr std::chrono::nanoseconds RENDER_LIMIT = std::chrono::seconds(5);

struct RenderGate {
  // Drawings that passed the limit and are still running; shared with their jobs.
  std::shared_ptr<std::atomic<std::uint64_t>> overdue = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::chrono::nanoseconds limit = RENDER_LIMIT;
  // Tests: runs on the render thread as each drawing starts, so a test can see that a drawing is under
  // way or hold it there. Empty in the product.
  std::function<void()> on_drawing = nullptr;
};

struct RenderResult {
  std::shared_ptr<const video::Frame> frame;  // null only when the page equals the previous page
  std::shared_ptr<const std::string> page;    // the HTML the template rendered
};

// The limit in seconds as messages write it: the shortest decimal that reads back ("5", "0.25").
std::string limit_seconds(std::chrono::nanoseconds limit);

// Runs `work` on a detached "kirova-render" thread and waits for it at most the gate's limit. A job that
// throws counts as a crash. This is render_frame without the Canvas, so any work can be gated.
base::Result<RenderResult> run_gated(const RenderGate& gate,
                                     std::function<base::Result<RenderResult>()> work);

// Renders `template_path` with `view` and, unless the page equals `previous_page` byte for byte, draws it
// with `care` and `images`. No previous page: the frame is always drawn.
base::Result<RenderResult> render_frame(const RenderGate& gate, const render::Canvas& canvas,
                                        std::string template_path, View view, care::CareFrame care,
                                        render::HandedImages images,
                                        std::shared_ptr<const std::string> previous_page);

}  // namespace kirova::engine
