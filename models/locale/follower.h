// Keeps the core writing times and dates the user's way: hands it the locale's format at launch and
// again after each change of the locale or of the 12/24-hour setting, then lets the feeds relabel.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "models/async.h"
#include "models/locale/locale_format.h"

namespace kirova::models {

// Where locale changes are announced; `post` may be called from any thread and calls every handler on
// that thread.
class LocaleNotices {
 public:
  using Handler = std::function<void()>;
  std::uint64_t subscribe(Handler handler);
  void post();

 private:
  std::mutex mutex_;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, Handler> handlers_;
};

class LocaleFollower : public QObject {
 public:
  using LocaleSource = std::function<Locale()>;
  using Apply = std::function<void(const LocaleFormat&)>;
  using Relabel = std::function<QCoro::Task<>()>;

  LocaleFollower(LocaleSource locale, LocaleNotices& center, Apply apply, Relabel relabel);

  // Registers once for changes and hands over the current format; later calls do nothing.
  void start();
  // True when the current format differs from the one handed over last (which it then hands over).
  bool update();
  // After a change notice: hands over a changed format, then waits for the relabel.
  QCoro::Task<> locale_changed();

  const std::optional<LocaleFormat>& last() const { return last_; }

 private:
  static QCoro::Task<> follow_notice(QPointer<LocaleFollower> follower);

  LocaleSource locale_;
  LocaleNotices& center_;
  Apply apply_;
  Relabel relabel_;
  std::optional<std::uint64_t> observer_;
  std::optional<LocaleFormat> last_;
};

}  // namespace kirova::models
