// Our own updater for self-contained builds: it reads the signed feed once a day or when asked, downloads a
// newer version to a private file, verifies its signature and installs it at quit or when the host says.
#pragma once

#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "models/async.h"
#include "models/settings_file.h"
#include "updates/framework.h"
#include "updates/version.h"

namespace kirova::app {

struct SignedUpdaterConfig {
  std::string name;  // the application's name, for the status texts
  QUrl feed;
  std::string public_key;  // base64 Ed25519
  std::string running_version;
  std::optional<std::filesystem::path> install_root;  // none: not a self-contained installation
  std::filesystem::path downloads;                    // a folder of our own (made owner-only when missing)
  std::shared_ptr<models::SettingsFile> settings;     // keeps the automatic-installs setting
  std::shared_ptr<models::Clock> clock;
  models::Duration first_check_after = std::chrono::minutes(1);
  models::Duration check_every = std::chrono::hours(24);
  std::int64_t feed_limit = 1 << 20;
  std::int64_t archive_limit = std::int64_t{1} << 30;
};

// A download only this user can read, removed when it is let go.
class PrivateFile {
 public:
  static base::Result<std::unique_ptr<PrivateFile>> create(const std::filesystem::path& folder);
  ~PrivateFile();
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  base::Result<void> write(const QByteArray& bytes);
  base::Result<void> close();

 private:
  PrivateFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_;
};

class SignedUpdater final : public UpdaterFramework {
  Q_OBJECT

 public:
  static constexpr const char* automatic_key = "updates_install_automatically";

  explicit SignedUpdater(SignedUpdaterConfig config, QObject* parent = nullptr);
  ~SignedUpdater() override;

  void start(UpdaterDelegate* delegate) override;
  // Only a self-contained installation checks: anything else couldn't install what it downloaded.
  bool installs_here() const override { return config_.install_root.has_value(); }
  bool automatically_installs() const override;
  void set_automatically_installs(bool value) override;
  void check_for_updates() override;
  QString status() const override { return status_; }

  // One check, returning when it is done: reads the feed and picks the newest newer version; when the user
  // asked or installs are automatic, downloads and verifies it and offers it to the delegate. Nothing
  // outside an installation.
  QCoro::Task<> check(bool asked);
  // Installs the downloaded update now, when there is one; also runs as the application quits.
  void install_pending();
  std::optional<std::string> pending_version() const;

 private:
  struct Pending {
    UpdateItem item;
    std::unique_ptr<PrivateFile> file;
  };

  static QCoro::Task<> schedule(QPointer<SignedUpdater> self, models::CancelToken token,
                                std::shared_ptr<models::Clock> clock, models::Duration first,
                                models::Duration every);
  // Wrapped, since QCoro's debug check compares the awaited handle and GCC 12 then tries std::expected's
  // comparisons with a move-only value.
  struct Downloaded {
    base::Result<std::unique_ptr<PrivateFile>> file;
  };

  static QCoro::Task<> asked_check(QPointer<SignedUpdater> self);
  QCoro::Task<Downloaded> download(UpdateItem item);
  base::Result<void> verify(const PrivateFile& file, const UpdateItem& item) const;
  void offer(Pending pending);
  void set_status(QString text);

  SignedUpdaterConfig config_;
  UpdaterDelegate* delegate_ = nullptr;
  QNetworkAccessManager network_;
  std::optional<Pending> pending_;
  bool started_ = false;
  bool checking_ = false;
  QString status_;
  models::CancelToken schedule_;
};

}  // namespace kirova::app
