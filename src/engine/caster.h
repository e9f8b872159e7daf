// The core's object for casting to one television. `start` returns once the set accepted the stream URL;
// the setters check, store and wake the thread that acts; `stop` (or letting go of the last handle)
// ends the cast. Every method may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "engine/cast_config.h"
#include "engine/engine_loop.h"
#include "engine/frame_pipeline.h"
#include "engine/state/frame_slot.h"
#include "engine/state/live_status.h"
#include "engine/state/recovery_cell.h"
#include "engine/state/scene.h"
#include "engine/state/settings.h"
#include "engine/state/stream_target.h"
#include "engine/state/tv_link.h"
#include "engine/state/wake.h"
#include "faces/info.h"
#include "faces/library.h"
#include "sessions/filter.h"

namespace kirova::engine {

class Caster {
  struct Passkey {};

 public:
  // The constants of a real cast. A failure the television itself answered is worded for people.
  static base::Result<std::shared_ptr<Caster>> start(const CastConfig& config);
  // As start, with the engine's constants given (tests shorten the timings and the frame waits, and fix
  // the wall clock the schedule is read at).
  static base::Result<std::shared_ptr<Caster>> start_with(const CastConfig& config,
                                                          const EngineSettings& settings,
                                                          const FrameTimings& frame_timings = {},
                                                          const WallClock& wall_clock = system_wall_clock);

  // Letting go of the last handle stops a cast that is still running.
  ~Caster();
  Caster(const Caster&) = delete;
  Caster& operator=(const Caster&) = delete;

  base::Result<void> set_face(std::string face_id, std::optional<std::string> style_id,
                              faces::OptionValues options);
  base::Result<void> set_options(faces::OptionValues options);
  base::Result<void> set_data(std::string_view key, std::string_view json);
  base::Result<void> set_image(std::string_view key, std::vector<std::uint8_t> bytes);
  base::Result<void> set_sessions(sessions::SessionFilter filter);
  base::Result<void> set_care(const faces::OptionValues& options);

  // The JPEG of the frame the television is being sent now.
  std::vector<std::uint8_t> current_frame() const;
  CastStatus status() const;
  // Stops the television when that is due, and every thread of the cast. A second call, or one made
  // while another runs, returns at once.
  void stop();

  std::uint16_t port() const { return port_; }

  // The shared records, made by start_with in its order.
  struct Records {
    faces::FaceFolders folders;
    std::shared_ptr<DeviceCell> device;
    std::shared_ptr<StopFlag> stop;
    std::shared_ptr<LiveStatus> status;
    std::shared_ptr<RecoveryCell> recovery;
    std::shared_ptr<Scene> scene;
    std::shared_ptr<Wake> frame_wake;
    std::shared_ptr<Wake> engine_wake;
    std::shared_ptr<FrameSlot> frame;
  };
  // The acceptor thread and the flag it sets when it has returned.
  struct Acceptor {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  Caster(Passkey, Records records, Acceptor acceptor, std::uint16_t port);

 private:
  Records records_;
  std::mutex acceptor_mutex_;
  std::optional<Acceptor> acceptor_;
  std::mutex threads_mutex_;
  std::vector<std::thread> threads_;
  std::uint16_t port_ = 0;
};

// Starts `body` on a new thread; an exception it lets out is logged rather than ending the process. A
// thread that cannot be started is the error "failed to spawn thread: ...", tagged "internal".
base::Result<std::thread> spawn_thread(std::string_view what, std::move_only_function<void()> body);

}  // namespace kirova::engine
