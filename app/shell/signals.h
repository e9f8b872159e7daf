// SIGTERM, SIGINT and SIGHUP turned into a Qt signal on the main loop through a self-pipe, so a signal
// takes the same quit path as the menu's quit.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace kirova::app::shell {

class TerminationSignals final : public QObject {
  Q_OBJECT
 public:
  // One per process: installs the handlers; the destructor puts the default ones back.
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

 signals:
  void requested(int signal);

 private:
  void drain();

  int fds_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kirova::app::shell
