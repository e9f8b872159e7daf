// The models' Engine over the core interface: each operation is one core call on the blocking pool, with
// the records converted both ways; also the hand-over of the desktop's time and date format.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/generated.h"
#include "models/async.h"
#include "models/engine.h"
#include "models/locale/locale_format.h"

namespace kirova::app::adapters {

class CoreEngine final : public models::Engine {
 public:
  CoreEngine(std::string faces_dir, std::optional<std::string> user_faces_dir,
             std::shared_ptr<models::BlockingPool> pool);

  QCoro::Task<models::EngineResult<std::vector<models::TV>>> discover_tvs(models::Duration timeout) override;
  QCoro::Task<models::EngineResult<std::vector<std::string>>> await_announcements(
      models::Duration listening) override;
  QCoro::Task<models::EngineResult<std::vector<models::Face>>> list_faces() override;
  QCoro::Task<models::EngineResult<void>> delete_user_face(std::string id) override;
  QCoro::Task<models::EngineResult<std::string>> preview(models::Showing showing,
                                                         std::map<std::string, std::string> data,
                                                         models::SessionFilter sessions) override;
  QCoro::Task<std::vector<models::FaceOption>> care_options() override;
  QCoro::Task<models::EngineResult<models::StartedCast>> start_cast(models::TV tv, models::Showing showing,
                                                                    models::SessionFilter sessions,
                                                                    models::OptionValues care,
                                                                    std::uint16_t port) override;

  // On the caller's thread; the core refuses a format whole and keeps the one it had.
  static core::CoreResult<void> set_date_time_format(const models::LocaleFormat& format);

  // What a start sends the core, for the television, face, sessions, care and port given.
  core::CastConfig cast_config(const models::TV& tv, const models::Showing& showing,
                               const models::SessionFilter& sessions, const models::OptionValues& care,
                               std::uint16_t port = 0) const;

 private:
  QString faces_dir_;
  std::optional<QString> user_faces_dir_;
  std::shared_ptr<models::BlockingPool> pool_;
  // Every cast's status and frame reads: quick calls the status loop makes each second.
  std::shared_ptr<models::BlockingPool> reads_ = std::make_shared<models::BlockingPool>(2);
  // The one wait for announcements, which holds its thread for its whole window.
  std::shared_ptr<models::BlockingPool> listens_ = std::make_shared<models::BlockingPool>(1);
};

}  // namespace kirova::app::adapters
