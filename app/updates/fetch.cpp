// The transfer's state lives in a shared record the reply's handlers hold, and the waiting task resumes
// on a later loop turn, so it never runs inside the reply's own signals.
#include "updates/fetch.h"

#include <fmt/format.h>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>
#include <optional>

namespace kirova::app {
namespace {

struct Transfer {
  std::int64_t received = 0;
  std::optional<base::Error> failure;
  models::Completion finished;
};

}  // namespace

QCoro::Task<base::Result<std::int64_t>> fetch(QNetworkAccessManager& network, QUrl url, std::int64_t limit,
                                              std::function<base::Result<void>(const QByteArray&)> sink) {
  QNetworkRequest request(url);
  request.setTransferTimeout(60'000);
  // The manager owns the reply and may drop it (when it goes itself) while this task waits.
  QPointer<QNetworkReply> reply = network.get(request);
  struct Release {
    QPointer<QNetworkReply>& reply;
    ~Release() {
      if (reply) reply->deleteLater();
    }
  } release{reply};
  auto transfer = std::make_shared<Transfer>();
  auto drain = [reply = reply.data(), transfer, limit, sink] {
    while (!transfer->failure && reply->bytesAvailable() > 0) {
      const QByteArray piece = reply->read(64 * 1024);
      transfer->received += piece.size();
      if (transfer->received > limit) {
        transfer->failure = base::Error(fmt::format("the download is longer than {} bytes", limit));
      } else if (auto written = sink(piece); !written) {
        transfer->failure = written.error();
      }
      // Stopping from inside the reply's own signal would finish it there and then.
      if (transfer->failure) QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
  };
  QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
  QObject::connect(reply, &QNetworkReply::finished, reply, [drain, transfer] {
    drain();
    transfer->finished.complete();
  });
  QObject::connect(reply, &QObject::destroyed, [transfer] { transfer->finished.complete(); });
  co_await transfer->finished.wait();
  if (!reply) co_return base::fail("the transfer was dropped");
  reply->disconnect();

  if (transfer->failure) co_return std::unexpected(*transfer->failure);
  if (reply->error() != QNetworkReply::NoError) co_return base::fail(reply->errorString().toStdString());
  const auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status != 200) co_return base::fail(fmt::format("the server answered {}", status));
  co_return transfer->received;
}

}  // namespace kirova::app
