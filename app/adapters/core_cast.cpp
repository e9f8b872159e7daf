// CoreCast: one Caster method per operation. Each call's closure holds the caster, so a cast dropped by
// the controller mid-call ends only when that call is done.
#include "adapters/core_cast.h"

#include "adapters/bridge.h"
#include "adapters/convert.h"

namespace kirova::app::adapters {

CoreCast::CoreCast(std::shared_ptr<core::CasterProtocol> caster, std::shared_ptr<models::BlockingPool> pool,
                   std::shared_ptr<models::BlockingPool> reads)
    : caster_(std::move(caster)), pool_(std::move(pool)), reads_(std::move(reads)) {}

QCoro::Task<models::CastSnapshot> CoreCast::status() {
  return off_the_main_thread(
      reads_, [caster = caster_] { return caster->status(); },
      [](core::CastStatus status) { return to_app(status); });
}

QCoro::Task<models::EngineResult<void>> CoreCast::set_face(models::Showing showing) {
  return off_the_callers_thread(pool_, [caster = caster_, face = to_core(showing)] {
    return caster->set_face(face.face_id, face.style_id, face.options);
  });
}

QCoro::Task<models::EngineResult<void>> CoreCast::set_sessions(models::SessionFilter filter) {
  return off_the_callers_thread(
      pool_, [caster = caster_, filter = to_core(filter)] { return caster->set_sessions(filter); });
}

QCoro::Task<models::EngineResult<void>> CoreCast::set_data(std::string key, std::string json) {
  return off_the_callers_thread(
      pool_, [caster = caster_, key = QString::fromStdString(key), json = QString::fromStdString(json)] {
        return caster->set_data(key, json);
      });
}

QCoro::Task<models::EngineResult<void>> CoreCast::set_care(models::OptionValues care) {
  return off_the_callers_thread(pool_,
                                [caster = caster_, care = to_core(care)] { return caster->set_care(care); });
}

QCoro::Task<std::optional<std::string>> CoreCast::current_frame() {
  return off_the_main_thread(
      reads_, [caster = caster_] { return caster->current_frame(); },
      [](QByteArray jpeg) { return std::optional<std::string>(jpeg.toStdString()); });
}

QCoro::Task<models::EngineResult<void>> CoreCast::stop() {
  // The core's stop has no failure; the void result is always a success.
  return off_the_callers_thread(pool_, [caster = caster_] {
    caster->stop();
    return core::CoreResult<void>{};
  });
}

}  // namespace kirova::app::adapters
