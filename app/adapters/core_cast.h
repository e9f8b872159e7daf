// The models' CastSession over one running cast of the core: status and frame read on a pool of their own,
// the setters and the stop on the blocking pool. Letting the last reference go ends the cast in the core.
#pragma once

#include <memory>

#include "core/generated.h"
#include "models/async.h"
#include "models/engine.h"

namespace kirova::app::adapters {

class CoreCast final : public models::CastSession {
 public:
  // `reads` serves only status and frame reads, so the blocking pool's long calls (host checks run for
  // minutes) can't hold up the controller's status loop.
  CoreCast(std::shared_ptr<core::CasterProtocol> caster, std::shared_ptr<models::BlockingPool> pool,
           std::shared_ptr<models::BlockingPool> reads);

  QCoro::Task<models::CastSnapshot> status() override;
  QCoro::Task<models::EngineResult<void>> set_face(models::Showing showing) override;
  QCoro::Task<models::EngineResult<void>> set_sessions(models::SessionFilter filter) override;
  QCoro::Task<models::EngineResult<void>> set_data(std::string key, std::string json) override;
  QCoro::Task<models::EngineResult<void>> set_care(models::OptionValues care) override;
  QCoro::Task<std::optional<std::string>> current_frame() override;
  // Always completes normally; the core's stop may run any number of times.
  QCoro::Task<models::EngineResult<void>> stop() override;

 private:
  std::shared_ptr<core::CasterProtocol> caster_;
  std::shared_ptr<models::BlockingPool> pool_;
  std::shared_ptr<models::BlockingPool> reads_;
};

}  // namespace kirova::app::adapters
