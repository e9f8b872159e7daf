// What one render thread owns and does: render the style's template with the context and, unless the page
// is the one drawn before, draw it. Also the one-result channel between a render thread and its waiter.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "care/care.h"
#include "engine/render_gate.h"
#include "engine/view.h"
#include "render/canvas.h"

namespace kirova::engine {

// Room for one result; sending never blocks. A channel closed without a result means the job crashed.
class RenderChannel {
 public:
  enum class Outcome { result, crashed, timed_out };

  void send(base::Result<RenderResult> result);
  // Marks the job's end; a job that never sent leaves the channel empty.
  void close();
  // Waits until the job ended or `longest` passed (none: no limit).
  Outcome wait(std::optional<std::chrono::nanoseconds> longest);
  // The result after wait gave Outcome::result.
  base::Result<RenderResult> take();

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::optional<base::Result<RenderResult>> result_;
  bool closed_ = false;
};

struct RenderJob {
  render::Canvas canvas;  // a copy sharing the template environment and fonts
  std::string template_path;
  View view;
  std::shared_ptr<const std::string> previous_page;  // null: always draw
  care::CareFrame care;
  render::HandedImages images;
};

// The drawing itself: the page, then the frame unless the page equals the previous page byte for byte.
base::Result<RenderResult> render_job(const RenderJob& job);

}  // namespace kirova::engine
