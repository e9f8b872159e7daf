// The handler only writes the signal's number to the pipe (async-signal-safe); the main loop reads it.
#include "shell/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kirova::app::shell {
namespace {

// A signal handler gets no object pointer, so the descriptor it writes to has to be a global.
int write_end = -1;
constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};

void on_signal(int number) {
  // The write can change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] auto ignored = ::write(write_end, &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  // Non-blocking, so a full buffer can't stall the handler and `drain` can read until empty. On
  // failure no handler is installed.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0) return;
  write_end = fds_[0];
  notifier_ = std::make_unique<QSocketNotifier>(fds_[1], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::drain);
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : handled) ::sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  // Default handlers return first, so no signal reaches `on_signal` once the descriptors are
  // closed.
  for (int number : handled) ::signal(number, SIG_DFL);
  notifier_.reset();
  write_end = -1;
  for (int fd : fds_)
    if (fd >= 0) ::close(fd);
}

void TerminationSignals::drain() {
  unsigned char bytes[16];
  // Twenty waiting bytes take reads of 16 and 4; the next returns -1 and ends the loop.
  for (;;) {
    const auto got = ::read(fds_[1], bytes, sizeof bytes);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) emit requested(bytes[i]);
  }
}

}  // namespace kirova::app::shell
