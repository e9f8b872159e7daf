// CoreEngine: the six Engine operations. None is a coroutine itself: each builds its closure with copies
// of what it needs and hands it to the bridge, so a model that lets the engine go mid-call leaves nothing
// dangling.
#include "adapters/core_engine.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <QUrl>

#include "adapters/bridge.h"
#include "adapters/convert.h"
#include "adapters/core_cast.h"
#include "base/unique_fd.h"

namespace kirova::app::adapters {
namespace {

// Turns engine operations into core calls, with arguments converted before the work is queued and
// answers converted after it. A start takes the longest path: cast_config gathers the settings,
// the worker settles the port, starts the caster and reads the stream's address, and the caller's
// side wraps the caster in a CoreCast. The folder paths are set at construction and copied into
// the closures that need them. refused is a small coroutine so that a request turned down before
// any core call still comes back as the same kind of task.
QCoro::Task<models::EngineResult<void>> refused(std::string message) {
  models::EngineResult<void> failed = std::unexpected(models::EngineError{std::move(message)});
  co_return failed;
}

// Whether the stream could listen on `port` now, bound as the core binds it. Asking first keeps a busy
// port from failing the start: the cast goes on any free port instead.
bool port_is_free(std::uint16_t port) {
  // Owned by UniqueFd so that each return closes the probe; left open, it would hold the very port
  // the core is about to bind.
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Without a socket there is no answer, which counts as busy: the start then asks for any port.
  if (!fd) return false;
  // Without SO_REUSEADDR, old connections in TIME_WAIT could make the port of a cast that has just
  // ended look busy.
  int yes = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // On Linux, sockets with SO_REUSEADDR may share a bound port while none of them listens, so a
  // successful bind settles nothing until listen succeeds too.
  return ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
         ::listen(fd.get(), 1) == 0;
}

std::uint16_t stream_port_of(const QString& url) {
  const int port = QUrl(url).port();
  return port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
}

}  // namespace

CoreEngine::CoreEngine(std::string faces_dir, std::optional<std::string> user_faces_dir,
                       std::shared_ptr<models::BlockingPool> pool)
    : faces_dir_(QString::fromStdString(faces_dir)), pool_(std::move(pool)) {
  if (user_faces_dir) user_faces_dir_ = QString::fromStdString(*user_faces_dir);
}

QCoro::Task<models::EngineResult<std::vector<models::TV>>> CoreEngine::discover_tvs(
    models::Duration timeout) {
  const quint32 ms = timeout_ms(timeout);
  return off_the_callers_thread(
      pool_, [ms] { return core::discover_tvs(ms); },
      [](QList<core::Tv> tvs) { return to_app_list<models::TV>(tvs); });
}

QCoro::Task<models::EngineResult<std::vector<std::string>>> CoreEngine::await_announcements(
    models::Duration listening) {
  const quint32 ms = timeout_ms(listening);
  // Runs on listens_ so that a long window takes no thread from the operations on pool_.
  return off_the_callers_thread(
      listens_, [ms] { return core::await_tv_announcements(ms); },
      [](QList<QString> urls) { return to_app(urls); });
}

QCoro::Task<models::EngineResult<std::vector<models::Face>>> CoreEngine::list_faces() {
  return off_the_callers_thread(
      pool_, [faces = faces_dir_, user = user_faces_dir_] { return core::list_faces(faces, user); },
      [](QList<core::FaceInfo> faces) { return to_app_list<models::Face>(faces); });
}

QCoro::Task<models::EngineResult<void>> CoreEngine::delete_user_face(std::string id) {
  // Tested before the closure below dereferences the optional. The caller gets an ordinary failed
  // result, as it would for a failure in the core.
  if (!user_faces_dir_) return refused("there's no folder of your own faces");
  return off_the_callers_thread(
      pool_, [faces = faces_dir_, user = *user_faces_dir_, id = QString::fromStdString(id)] {
        return core::delete_user_face(faces, user, id);
      });
}

QCoro::Task<models::EngineResult<std::string>> CoreEngine::preview(models::Showing showing,
                                                                   std::map<std::string, std::string> data,
                                                                   models::SessionFilter sessions) {
  return off_the_callers_thread(
      pool_,
      [faces = faces_dir_, user = user_faces_dir_, face = to_core(showing), data = to_core(data),
       sessions = to_core(sessions)] {
        // 2.0 is the session window in hours, the same as in cast_config, and {} is an empty set
        // of images. The filter goes separately with its own hours.
        return core::render_preview(faces, user, face, data, 2.0, {}, sessions);
      },
      [](QByteArray jpeg) { return jpeg.toStdString(); });
}

QCoro::Task<std::vector<models::FaceOption>> CoreEngine::care_options() {
  return off_the_main_thread(
      pool_, [] { return core::tv_care_options(); },
      [](QList<core::OptionInfo> options) { return to_app_list<models::FaceOption>(options); });
}

core::CastConfig CoreEngine::cast_config(const models::TV& tv, const models::Showing& showing,
                                         const models::SessionFilter& sessions,
                                         const models::OptionValues& care, std::uint16_t port) const {
  core::CastConfig config;
  // The address is the one field of the television that is sent, so a changed name or host alone
  // gives the same config.
  config.description_url = QString::fromStdString(tv.description_url);
  config.faces_dir = faces_dir_;
  config.face = to_core(showing);
  config.port = port;
  config.fps = 2;
  config.session_hours = 2.0;
  config.sessions = to_core(sessions);
  config.care = to_core(care);
  config.user_faces_dir = user_faces_dir_;
  return config;
}

QCoro::Task<models::EngineResult<models::StartedCast>> CoreEngine::start_cast(models::TV tv,
                                                                              models::Showing showing,
                                                                              models::SessionFilter sessions,
                                                                              models::OptionValues care,
                                                                              std::uint16_t port) {
  return off_the_callers_thread(
      pool_,
      [config = cast_config(tv, showing, sessions, care, port)]() mutable
      -> core::CoreResult<std::pair<std::shared_ptr<core::Caster>, std::uint16_t>> {
        // Port 0 already asks for any free port and needs no probe. A kept port that is taken
        // becomes 0 in the closure's own copy, which is why the lambda is mutable.
        if (config.port != 0 && !port_is_free(config.port)) config.port = 0;
        auto caster = core::Caster::start(config);
        if (!caster) return std::unexpected(caster.error());
        // The port asked for may have been 0, so the real one is read from the running caster.
        // This happens on the worker because status() is a core call as well.
        const auto listens_on = stream_port_of((*caster)->status().stream_url);
        return std::pair{std::move(*caster), listens_on};
      },
      [pool = pool_, reads = reads_](std::pair<std::shared_ptr<core::Caster>, std::uint16_t> started) {
        // The caster is moved along so that the new CoreCast ends up as its owner, and letting
        // that session go can end the cast.
        return models::StartedCast{std::make_shared<CoreCast>(std::move(started.first), pool, reads),
                                   started.second};
      });
}

core::CoreResult<void> CoreEngine::set_date_time_format(const models::LocaleFormat& format) {
  return core::set_date_time_format(to_core(format));
}

}  // namespace kirova::app::adapters
