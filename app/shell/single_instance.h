// One Lumetra per user: the first start listens on a local socket; a later start tells it to show its
// window and leaves. The socket file goes when the first one ends.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <memory>
#include <string>

namespace kirova::app::shell {

class SingleInstance final : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(std::string socket_path, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when another start already runs (it has been told to show itself); else starts listening,
  // replacing a socket file no process answers on.
  bool hand_over_to_running();
  const std::string& socket_path() const { return socket_path_; }
  void close();

 signals:
  // Another start asked to be shown.
  void show_requested();

 private:
  std::string socket_path_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace kirova::app::shell
