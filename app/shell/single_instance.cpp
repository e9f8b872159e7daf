// The hand-over is one line, "show", so a stray connection that sends something else does nothing.
#include "shell/single_instance.h"

#include <QLocalSocket>
#include <filesystem>

namespace kirova::app::shell {
namespace {

constexpr int connect_wait_ms = 2000;

}  // namespace

SingleInstance::SingleInstance(std::string socket_path, QObject* parent)
    : QObject(parent), socket_path_(std::move(socket_path)) {}

SingleInstance::~SingleInstance() { close(); }

bool SingleInstance::hand_over_to_running() {
  const QString path = QString::fromStdString(socket_path_);
  {
    QLocalSocket running;
    running.connectToServer(path);
    if (running.waitForConnected(connect_wait_ms)) {
      running.write("show\n");
      running.waitForBytesWritten(connect_wait_ms);
      running.disconnectFromServer();
      return true;
    }
  }
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(socket_path_).parent_path(), ignored);
  QLocalServer::removeServer(path);  // a file left by a start that ended without cleaning up
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) {
    server_.reset();
    return false;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    while (auto* peer = server_->nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        while (peer->canReadLine())
          if (peer->readLine().trimmed() == "show") emit show_requested();
      });
    }
  });
  return false;
}

void SingleInstance::close() {
  if (!server_) return;
  server_->close();  // removes the socket file
  server_.reset();
}

}  // namespace kirova::app::shell
