// Render threads: started detached, waited for at most the gate's limit, counted while overdue.
#include "engine/render_gate.h"

#include <pthread.h>

#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "engine/render_job.h"
#include "sessions/filter.h"

namespace kirova::engine {

namespace {

constexpr std::uint8_t RUNNING = 0;
constexpr std::uint8_t FINISHED = 1;
constexpr std::uint8_t ABANDONED = 2;

// What a render thread shares with its waiter and its gate.
struct Task {
  std::function<base::Result<RenderResult>()> work;
  std::shared_ptr<RenderChannel> channel;
  std::shared_ptr<std::atomic<std::uint8_t>> done;
  std::shared_ptr<std::atomic<std::uint64_t>> overdue;
};

void run_task(Task task) {
  pthread_setname_np(pthread_self(), "kirova-render");
  try {
    task.channel->send(task.work());
  } catch (...) {
    // Nothing sent: the waiter reports a crash.
  }
  // The copies go before the job counts as ended, so an abandoned job holds nothing once it gives its
  // place in `overdue` back.
  task.work = nullptr;
  task.channel->close();
  if (task.done->exchange(FINISHED) == ABANDONED) task.overdue->fetch_sub(1);
}

base::Result<RenderResult> outcome_result(RenderChannel& channel, RenderChannel::Outcome outcome) {
  if (outcome == RenderChannel::Outcome::crashed) return base::fail("the renderer crashed drawing the frame");
  return channel.take();
}

}  // namespace

std::string limit_seconds(std::chrono::nanoseconds limit) {
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(limit);
  auto nanos = (limit - whole).count();
  return sessions::shortest_number(static_cast<double>(whole.count()) + static_cast<double>(nanos) / 1e9);
}

base::Result<RenderResult> run_gated(const RenderGate& gate,
                                     std::function<base::Result<RenderResult>()> work) {
  auto overdue = gate.overdue->load();
  if (overdue >= 2) {
    return base::fail(fmt::format(
        "{} frames that took more than {} s are still being drawn; nothing more is drawn until they "
        "finish",
        overdue, limit_seconds(gate.limit)));
  }
  if (gate.on_drawing) {
    work = [hook = gate.on_drawing, work = std::move(work)] {
      hook();
      return work();
    };
  }
  Task task{std::move(work), std::make_shared<RenderChannel>(),
            std::make_shared<std::atomic<std::uint8_t>>(RUNNING), gate.overdue};
  auto channel = task.channel;
  auto done = task.done;
  try {
    std::thread(run_task, std::move(task)).detach();
  } catch (const std::system_error& error) {
    return base::fail(fmt::format("failed to spawn thread: {}", error.what()));
  }
  auto outcome = channel->wait(gate.limit);
  if (outcome != RenderChannel::Outcome::timed_out) return outcome_result(*channel, outcome);
  gate.overdue->fetch_add(1);
  auto expected = RUNNING;
  if (done->compare_exchange_strong(expected, ABANDONED)) {
    return base::fail(fmt::format("the frame took more than {} s to draw", limit_seconds(gate.limit)));
  }
  // It finished while we gave up on it: use its result as usual.
  gate.overdue->fetch_sub(1);
  return outcome_result(*channel, channel->wait(std::nullopt));
}

base::Result<RenderResult> render_frame(const RenderGate& gate, const render::Canvas& canvas,
                                        std::string template_path, View view, care::CareFrame care,
                                        render::HandedImages images,
                                        std::shared_ptr<const std::string> previous_page) {
  auto job = std::make_shared<const RenderJob>(RenderJob{canvas, std::move(template_path), std::move(view),
                                                         std::move(previous_page), care, std::move(images)});
  return run_gated(gate, [job = std::move(job)] { return render_job(*job); });
}

}  // namespace kirova::engine
