// The two waits of a quit race on the main loop; the one-shot reply lets only the first through.
#include "shell/quit.h"

#include <QPointer>

namespace kirova::app::shell {
namespace {

struct Once {
  bool done = false;
  std::function<void()> leave;

  void reply() {
    if (done) return;
    done = true;
    leave();
  }
};

QCoro::Task<> wait_for_stop(QPointer<models::CastController> cast, std::shared_ptr<Once> once) {
  if (cast) co_await cast->stop();
  once->reply();
}

QCoro::Task<> wait_for_grace(std::shared_ptr<models::Clock> clock, std::shared_ptr<Once> once) {
  // A cancelled sleep answers all the same.
  co_await clock->sleep(quit_grace, models::CancelToken());
  once->reply();
}

}  // namespace

void request_quit(core::McpServerProtocol* server, models::CastController& cast,
                  std::shared_ptr<models::Clock> clock, std::function<void()> leave) {
  if (server) server->stop();
  auto once = std::make_shared<Once>(Once{false, std::move(leave)});
  QPointer<models::CastController> held(&cast);
  models::spawn([held, once] { return wait_for_stop(held, once); });
  models::spawn([clock, once] { return wait_for_grace(clock, once); });
}

}  // namespace kirova::app::shell
