// One HTTP GET for the updater, its body handed on in pieces and held to a limit, so neither the feed
// nor an archive can grow past what is expected of it.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QUrl>
#include <cstdint>
#include <functional>

#include "base/error.h"
#include "models/async.h"

namespace kirova::app {

// Gives each piece of the body to `sink` and returns the body's length. Fails on a network error, an
// answer other than 200, a sink's error, or a body longer than `limit` (the transfer then stops).
QCoro::Task<base::Result<std::int64_t>> fetch(QNetworkAccessManager& network, QUrl url, std::int64_t limit,
                                              std::function<base::Result<void>(const QByteArray&)> sink);

}  // namespace kirova::app
