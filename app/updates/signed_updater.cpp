// The updater's check, download and install. Nothing reaches the installation before its signature is
// verified against the build's key; every refusal is logged with its reason.
#include "updates/signed_updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <QCoreApplication>
#include <cerrno>

#include "base/file.h"
#include "base/log.h"
#include "updates/appcast.h"
#include "updates/fetch.h"
#include "updates/installation.h"
#include "updates/signature.h"

namespace kirova::app {

namespace fs = std::filesystem;

namespace {

void log(const std::string& line) { base::log("updates", line); }

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

base::Result<std::unique_ptr<PrivateFile>> PrivateFile::create(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(base::errno_error(errno).context(folder.string()));
  }
  const auto path = folder / fmt::format("update-{}.tar.gz", base::random_name(12));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(base::errno_error(errno).context(path.string()));
  return std::unique_ptr<PrivateFile>(new PrivateFile(path, fd));
}

PrivateFile::~PrivateFile() {
  if (fd_ >= 0) ::close(fd_);
  ::unlink(path_.c_str());
}

base::Result<void> PrivateFile::write(const QByteArray& bytes) {
  const char* data = bytes.constData();
  auto left = static_cast<std::size_t>(bytes.size());
  while (left > 0) {
    const ssize_t written = ::write(fd_, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(base::errno_error(errno).context(path_.string()));
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return {};
}

base::Result<void> PrivateFile::close() {
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return std::unexpected(base::errno_error(errno).context(path_.string()));
  return {};
}

SignedUpdater::SignedUpdater(SignedUpdaterConfig config, QObject* parent)
    : UpdaterFramework(parent), config_(std::move(config)) {}

SignedUpdater::~SignedUpdater() { schedule_.cancel(); }

void SignedUpdater::start(UpdaterDelegate* delegate) {
  if (started_) return;
  started_ = true;
  delegate_ = delegate;
  if (!installs_here()) {
    log("this copy isn't a self-contained installation, so it doesn't check for updates");
    return;
  }
  Installation(*config_.install_root).forget_previous(config_.running_version);
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
          &SignedUpdater::install_pending);
  models::spawn([self = QPointer<SignedUpdater>(this), token = schedule_, clock = config_.clock,
                 first = config_.first_check_after,
                 every = config_.check_every] { return schedule(self, token, clock, first, every); });
}

QCoro::Task<> SignedUpdater::schedule(QPointer<SignedUpdater> self, models::CancelToken token,
                                      std::shared_ptr<models::Clock> clock, models::Duration first,
                                      models::Duration every) {
  auto wait = first;
  while (true) {
    const bool ran_out = co_await clock->sleep(wait, token);
    if (!ran_out || !self) co_return;
    co_await self->check(false);
    if (!self || token.cancelled()) co_return;
    wait = every;
  }
}

bool SignedUpdater::automatically_installs() const {
  const auto value = config_.settings->get(automatic_key);
  if (value && std::holds_alternative<bool>(*value)) return std::get<bool>(*value);
  return true;
}

void SignedUpdater::set_automatically_installs(bool value) { config_.settings->set(automatic_key, value); }

void SignedUpdater::check_for_updates() {
  models::spawn([self = QPointer<SignedUpdater>(this)] { return asked_check(self); });
}

std::optional<std::string> SignedUpdater::pending_version() const {
  if (!pending_) return std::nullopt;
  return pending_->item.version;
}

void SignedUpdater::set_status(QString value) {
  if (value == status_) return;
  status_ = std::move(value);
  emit status_changed();
}

QCoro::Task<> SignedUpdater::asked_check(QPointer<SignedUpdater> self) {
  if (self) co_await self->check(true);
}

QCoro::Task<> SignedUpdater::check(bool asked) {
  if (!installs_here()) co_return;
  if (checking_) co_return;  // a check of the schedule and one the user asked for may meet
  checking_ = true;
  QPointer<SignedUpdater> self(this);
  const auto name = text(config_.name);
  if (asked) set_status(QStringLiteral("Checking for updates…"));

  QByteArray feed;
  auto fetched = co_await fetch(network_, config_.feed, config_.feed_limit, [&feed](const QByteArray& piece) {
    feed += piece;
    return base::Result<void>{};
  });
  if (!self) co_return;
  base::Result<std::vector<UpdateItem>> items =
      fetched ? parse_appcast(feed, config_.feed) : std::unexpected(fetched.error());
  if (!items) {
    log("check failed: " + items.error().to_string());
    set_status(
        QStringLiteral("%1 could not check for updates: %2").arg(name, text(items.error().to_string())));
    checking_ = false;
    co_return;
  }

  const auto running = Version::parse(config_.running_version);
  std::optional<UpdateItem> newest;
  std::optional<Version> newest_version;
  for (const auto& item : *items) {
    const auto version = Version::parse(item.version);
    if (!version) {
      log(fmt::format("skipped a feed item with the version \"{}\"", item.version));
      continue;
    }
    if (!newest_version || *version > *newest_version) {
      newest = item;
      newest_version = version;
    }
  }
  if (!newest || !running || *newest_version <= *running) {
    log(newest ? fmt::format("no newer version: the feed's newest is {}, this is {}", newest->version,
                             config_.running_version)
               : fmt::format("no newer version: the feed offers none, this is {}", config_.running_version));
    set_status(QStringLiteral("%1 %2 is up to date.").arg(name, text(config_.running_version)));
    checking_ = false;
    co_return;
  }
  const auto item = *newest;

  if (pending_ && pending_->item == item) {
    offer(std::move(*std::exchange(pending_, std::nullopt)));
    checking_ = false;
    co_return;
  }
  if (!asked && !automatically_installs()) {
    if (delegate_ && delegate_->shows_scheduled_update(item, false)) {
      set_status(QStringLiteral("%1 %2 is available.").arg(name, text(item.version)));
    }
    checking_ = false;
    co_return;
  }

  auto downloaded = co_await download(item);
  if (!self) co_return;
  auto& file = downloaded.file;
  checking_ = false;
  if (!file) {
    log(fmt::format("refused update {}: {}", item.version, file.error().to_string()));
    set_status(QStringLiteral("The update to %1 was refused: %2")
                   .arg(text(item.version), text(file.error().to_string())));
    co_return;
  }
  log(fmt::format("downloaded and verified {}", item.version));
  offer(Pending{item, std::move(*file)});
}

QCoro::Task<SignedUpdater::Downloaded> SignedUpdater::download(UpdateItem item) {
  if (!is_signature(item.signature)) co_return Downloaded{base::fail("the feed gives no valid signature")};
  if (item.length <= 0 || item.length > config_.archive_limit) {
    co_return Downloaded{base::fail(fmt::format("the feed gives no usable length ({})", item.length))};
  }
  auto created = PrivateFile::create(config_.downloads);
  if (!created) co_return Downloaded{std::unexpected(created.error())};
  std::unique_ptr<PrivateFile> file = std::move(*created);
  PrivateFile* target = file.get();
  auto received = co_await fetch(network_, item.url, item.length,
                                 [target](const QByteArray& piece) { return target->write(piece); });
  if (!received) co_return Downloaded{std::unexpected(received.error().context("download"))};
  if (*received != item.length) {
    co_return Downloaded{
        base::fail(fmt::format("the download is {} bytes, the feed says {}", *received, item.length))};
  }
  if (auto closed = file->close(); !closed) co_return Downloaded{std::unexpected(closed.error())};
  if (auto verified = verify(*file, item); !verified) co_return Downloaded{std::unexpected(verified.error())};
  co_return Downloaded{std::move(file)};
}

base::Result<void> SignedUpdater::verify(const PrivateFile& file, const UpdateItem& item) const {
  const auto bytes = base::read_file(file.path(), static_cast<std::size_t>(item.length));
  if (!bytes) return std::unexpected(bytes.error());
  return verify_signature(*bytes, item.signature, config_.public_key);
}

void SignedUpdater::offer(Pending pending) {
  const auto item = pending.item;
  pending_ = std::move(pending);
  const auto name = text(config_.name);
  const bool taken = delegate_ && delegate_->install_instead_of_at_quit(item, [self = QPointer(this)] {
    if (self) self->install_pending();
  });
  if (!pending_) return;  // the delegate installed it at once
  set_status(taken ? QStringLiteral("%1 %2 will be installed when %1 is idle.").arg(name, text(item.version))
                   : QStringLiteral("%1 %2 will be installed when you quit.").arg(name, text(item.version)));
}

void SignedUpdater::install_pending() {
  if (!pending_) return;
  auto pending = std::move(*std::exchange(pending_, std::nullopt));
  const auto& version = pending.item.version;
  const auto name = text(config_.name);
  // Only an installation checks, so only an installation has an update pending.
  const base::Result<void> installed =
      Installation(*config_.install_root).install(pending.file->path(), *Version::parse(version));
  if (!installed) {
    log(fmt::format("could not install {}: {}", version, installed.error().to_string()));
    set_status(QStringLiteral("%1 %2 could not be installed: %3")
                   .arg(name, text(version), text(installed.error().to_string())));
    return;
  }
  log(fmt::format("installed {}; it starts next time", version));
  set_status(QStringLiteral("%1 %2 is installed and starts next time.").arg(name, text(version)));
}

}  // namespace kirova::app
