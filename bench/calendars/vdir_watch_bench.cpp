// One vdir collection of many .ics files watched the way the app watches it, beside an empty folder:
// prints the main thread's CPU per minute of each, their ratio, and the inotify watches held. Usage:
// kirova_vdir_watch_bench [--files=20000] [--seconds=60] [--recheck-ms=5000]
#include <fmt/format.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/flags.h"
#include "calendars/vdir_store.h"

namespace {

namespace fs = std::filesystem;
using namespace kirova;

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The inotify watches this process holds, from its descriptors' fdinfo.
int inotify_watches() {
  int count = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/self/fdinfo", error)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) count += line.starts_with("inotify wd:") ? 1 : 0;
  }
  return count;
}

void run_loop_for(std::chrono::milliseconds span) {
  QTimer::singleShot(span, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
}

struct Figure {
  double cpu_per_minute = 0;
  int watches = 0;
};

Figure watch(const fs::path& folder, int seconds, std::chrono::milliseconds recheck) {
  auto changes = std::make_unique<app::calendars::VdirChanges>(
      [folder] { return app::calendars::Folders{folder}; }, std::make_shared<models::SystemClock>(), recheck);
  // The first look is left out: the figure is the steady cost of a calendar that doesn't change.
  run_loop_for(std::chrono::seconds(2));
  const double before = thread_cpu_seconds();
  run_loop_for(std::chrono::seconds(seconds));
  const double spent = thread_cpu_seconds() - before;
  return {spent * 60.0 / seconds, inotify_watches()};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const int files = std::stoi(bench::flag(argc, argv, "files", "20000"));
  const int seconds = std::stoi(bench::flag(argc, argv, "seconds", "60"));
  const std::chrono::milliseconds recheck(std::stoi(bench::flag(argc, argv, "recheck-ms", "5000")));
  const fs::path root = fs::temp_directory_path() / fmt::format("kirova-vdir-bench-{}", ::getpid());
  fs::create_directories(root / "empty");
  fs::create_directories(root / "big/history");
  for (int i = 0; i < files; ++i) {
    std::ofstream(root / "big/history" / fmt::format("event-{:05}.ics", i)) << fmt::format(
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:{}\r\nSUMMARY:Event {}\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n",
        i, i);
  }
  const Figure empty = watch(root / "empty", seconds, recheck);
  const Figure big = watch(root / "big", seconds, recheck);
  fs::remove_all(root);
  fmt::print("main-thread CPU per minute, recheck every {} ms, {} s each:\n", recheck.count(), seconds);
  fmt::print("  empty folder      {:8.4f} s  ({} inotify watches)\n", empty.cpu_per_minute, empty.watches);
  fmt::print("  {:5} .ics files   {:8.4f} s  ({} inotify watches)\n", files, big.cpu_per_minute, big.watches);
  fmt::print("  ratio             {:8.2f}\n", big.cpu_per_minute / std::max(empty.cpu_per_minute, 1e-6));
  return 0;
}
