// The render thread's work and its result channel.
#include "engine/render_job.h"

#include <utility>

namespace kirova::engine {

void RenderChannel::send(base::Result<RenderResult> result) {
  std::lock_guard lock(mutex_);
  result_ = std::move(result);
}

void RenderChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ended_.notify_all();
}

RenderChannel::Outcome RenderChannel::wait(std::optional<std::chrono::nanoseconds> longest) {
  std::unique_lock lock(mutex_);
  if (longest) {
    if (!ended_.wait_for(lock, *longest, [&] { return closed_; })) return Outcome::timed_out;
  } else {
    ended_.wait(lock, [&] { return closed_; });
  }
  return result_ ? Outcome::result : Outcome::crashed;
}

base::Result<RenderResult> RenderChannel::take() {
  std::lock_guard lock(mutex_);
  return std::move(*result_);
}

base::Result<RenderResult> render_job(const RenderJob& job) {
  auto text = KIROVA_TRY(job.canvas.render_page(job.template_path, job.view.serialize()));
  auto page = std::make_shared<const std::string>(std::move(text));
  if (job.previous_page && *job.previous_page == *page) return RenderResult{nullptr, std::move(page)};
  auto frame = KIROVA_TRY(job.canvas.draw_frame(*page, job.care, job.images));
  return RenderResult{std::make_shared<const video::Frame>(std::move(frame)), std::move(page)};
}

}  // namespace kirova::engine
