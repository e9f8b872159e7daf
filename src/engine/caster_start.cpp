// Starting a cast: the records are made in a fixed order, each thread only once what it needs exists.
// A failure part way lets go of what was made; once the Caster exists, letting go of it stops the cast.
#include <fmt/format.h>

#include <chrono>
#include <exception>

#include "base/log.h"
#include "dlna/actions.h"
#include "dlna/errors.h"
#include "dlna/ssdp.h"
#include "engine/caster.h"
#include "engine/engine_loop.h"
#include "engine/stream_listener.h"
#include "engine/tv_actions.h"
#include "stream/acceptor.h"

namespace kirova::engine {
namespace {

using namespace std::chrono_literals;

}  // namespace

base::Result<std::thread> spawn_thread(std::string_view what, std::move_only_function<void()> body) {
  try {
    return std::thread([what = std::string(what), body = std::move(body)]() mutable {
      try {
        body();
      } catch (const std::exception& e) {
        base::log("engine", fmt::format("the {} thread failed: {}", what, e.what()));
      } catch (...) {
        base::log("engine", fmt::format("the {} thread failed", what));
      }
    });
  } catch (const std::system_error& e) {
    return base::fail(base::Error::tagged("internal", fmt::format("failed to spawn thread: {}", e.what())));
  }
}

base::Result<std::shared_ptr<Caster>> Caster::start(const CastConfig& config) {
  auto caster = start_with(config, EngineSettings{});
  if (!caster) {
    if (auto words = dlna::start_error_words(caster.error())) return base::fail(*words);
  }
  return caster;
}

base::Result<std::shared_ptr<Caster>> Caster::start_with(const CastConfig& config,
                                                         const EngineSettings& settings,
                                                         const FrameTimings& frame_timings,
                                                         const WallClock& wall_clock) {
  // 1-3: nothing is kept from these checks.
  faces::FaceFolders folders{config.faces_dir, config.user_faces_dir};
  KIROVA_TRY(faces::resolve(folders, config.face));
  KIROVA_TRY(wanted_filter(config).check());

  // 4-6.
  auto device =
      std::make_shared<const dlna::Device>(KIROVA_TRY(dlna::Device::fetch(config.description_url, 10s)));
  auto opened = KIROVA_TRY(open_face(folders, config, settings));
  // The set shows the face's name for the stream (a face without one, the generic title).
  const std::string title = opened.face.selected.face.info.name.empty() ? std::string(dlna::kStreamTitle)
                                                                        : opened.face.selected.face.info.name;
  auto slot = std::make_shared<FrameSlot>(opened.frame);
  auto scene = std::make_shared<Scene>(std::move(opened.scene));
  auto frame_wake = std::make_shared<Wake>();

  // 7-10.
  auto listener = KIROVA_TRY(bind_stream_listener(config.port));
  auto local = KIROVA_TRY(dlna::local_ip_for(*device));
  const std::string stream_url = stream_url_for(local, listener.port);

  // 11-13.
  auto stop = std::make_shared<StopFlag>(false);
  auto status = std::make_shared<LiveStatus>(CastStatus{.tv_name = device->friendly_name,
                                                        .tv_state = "",
                                                        .stream_url = stream_url,
                                                        .redraws = 1,
                                                        .tv_error = std::nullopt,
                                                        .face_error = std::nullopt,
                                                        .last_error = std::nullopt});
  auto engine_wake = std::make_shared<Wake>();
  const auto schedule = care::schedule_state_at(scene->care(), wall_clock());
  const bool outside_hours = schedule && schedule->resumes_at;
  const auto now = recovery::Clock::now();
  const Timings& timings = settings.timings;
  auto recovery = std::make_shared<RecoveryCell>(
      outside_hours ? recovery::RecoveryTracker::new_scheduled_off(now, timings, settings.recast_when_stopped,
                                                                   *schedule->resumes_at)
                    : recovery::RecoveryTracker(now, timings, settings.recast_when_stopped));
  status->lock()->phase = recovery->tracker.phase();

  // 14-16.
  auto target = std::make_shared<StreamTarget>(
      [recovery, engine_wake](std::uint64_t count) { on_stream_count(*recovery, *engine_wake, count); },
      device->ip, [recovery] { on_stream_broke(*recovery); });
  auto acceptor_done = std::make_shared<std::atomic<bool>>(false);
  auto acceptor =
      KIROVA_TRY(spawn_thread("stream acceptor", [listener = std::move(listener.fd), slot, fps = config.fps,
                                                  target, stop, acceptor_done]() mutable {
        stream::acceptor_thread(std::move(listener), slot, fps, target, stop);
        acceptor_done->store(true);
      }));
  auto cell = std::make_shared<DeviceCell>(device);
  auto caster = std::make_shared<Caster>(
      Passkey{}, Records{folders, cell, stop, status, recovery, scene, frame_wake, engine_wake, slot},
      Acceptor{std::move(acceptor), acceptor_done}, listener.port);

  // 17: letting go of `caster` on a failure sends Stop (the phase is still Connecting) and ends the acceptor.
  if (!outside_hours) {
    KIROVA_TRY(dlna::set_av_transport_uri(*device, stream_url, title, dlna::kStreamMime, dlna::kDlnaField));
    KIROVA_TRY(dlna::play(*device));
  }

  // 18-20.
  auto frame_thread_handle = KIROVA_TRY(spawn_thread(
      "frame",
      [face = std::move(opened.face), shared = FrameShared{scene, frame_wake, stop, status, slot},
       frame_timings]() mutable { frame_thread(std::move(face), std::move(shared), frame_timings); }));
  {
    std::lock_guard lock(caster->threads_mutex_);
    caster->threads_.push_back(std::move(frame_thread_handle));
  }
  EngineThreadState engine{
      .settings = settings,
      .link =
          TvLink{settings.ssdp_addr, settings.refind_time, cell, target, status, stop, caster->port_, title},
      .stop = stop,
      .scene = scene,
      .recovery = recovery,
      .wake = engine_wake,
      .wall_clock = wall_clock,
  };
  auto engine_thread = KIROVA_TRY(
      spawn_thread("engine", [engine = std::move(engine)]() mutable { engine_loop(std::move(engine)); }));
  {
    std::lock_guard lock(caster->threads_mutex_);
    caster->threads_.push_back(std::move(engine_thread));
  }
  return caster;
}

Caster::Caster(Passkey, Records records, Acceptor acceptor, std::uint16_t port)
    : records_(std::move(records)), acceptor_(std::move(acceptor)), port_(port) {}

Caster::~Caster() { stop(); }

}  // namespace kirova::engine
