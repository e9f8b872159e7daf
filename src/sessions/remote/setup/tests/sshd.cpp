// The loopback sshd, its throwaway user and the client wrapper used by the set-up tests.
#include "sshd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/file.h"
#include "fixture.h"

namespace kirova::sessions::remote::setup::testing {

namespace fs = std::filesystem;

constexpr const char* SSHD = "/usr/sbin/sshd";

std::optional<SshdUnavailable> sshd_unavailable() {
  if (::access(SSHD, X_OK) != 0) return SshdUnavailable{"no /usr/sbin/sshd (openssh-server) here", true};
  if (::geteuid() != 0)
    return SshdUnavailable{"password logins to a test sshd need root to make a throwaway user", false};
  if (std::system("command -v useradd > /dev/null && command -v userdel > /dev/null && command -v chpasswd > "
                  "/dev/null") != 0)
    return SshdUnavailable{"useradd, userdel or chpasswd is missing", true};
  return std::nullopt;
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

int bound_loopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(port);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

std::uint16_t free_port() {
  std::uint16_t port = 0;
  const int fd = bound_loopback(port);
  if (fd >= 0) ::close(fd);
  return port;
}

namespace {

// useradd and its kind fail while another one holds the lock on the user files, as parallel tests may.
bool run_retrying(const std::string& command) {
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (std::system(command.c_str()) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return false;
}

}  // namespace

TestUser::TestUser(const fs::path& home) : home_(home) {
  std::string lower;
  for (char c : base::random_name(24))
    if (c >= 'a' && c <= 'z') lower += c;
  name_ = "kirovat" + lower.substr(0, 8);
  password_ = base::random_name(20);
  fs::create_directories(home_);
  if (!run_retrying("useradd -M -d '" + home_.string() + "' -s /bin/sh " + name_ + " 2>/dev/null")) return;
  ::chmod(home_.c_str(), 0755);
  made_ = run_retrying("chown " + name_ + " '" + home_.string() + "'") &&
          run_retrying("echo '" + name_ + ":" + password_ + "' | chpasswd 2>/dev/null");
  if (!made_) run_retrying("userdel " + name_ + " 2>/dev/null");
}

TestUser::~TestUser() {
  if (made_) run_retrying("userdel " + name_ + " 2>/dev/null");
}

bool make_host_key(const fs::path& path) {
  return std::system(
             ("ssh-keygen -q -t ed25519 -N '' -C test -f '" + path.string() + "' < /dev/null").c_str()) == 0;
}

std::string ssh_wrapper(const fs::path& dir, const fs::path& client_ssh_dir) {
  write_text(dir / "ssh_config", "Host *\n  UserKnownHostsFile " + (client_ssh_dir / "known_hosts").string() +
                                     "\n  GlobalKnownHostsFile /dev/null\n  IdentityFile " +
                                     (client_ssh_dir / "id_ed25519").string() +
                                     "\n  IdentitiesOnly yes\n  IdentityAgent none\n  CheckHostIP no\n");
  write_script(dir / "ssh", "exec ssh -F '" + (dir / "ssh_config").string() + "' \"$@\"\n");
  return (dir / "ssh").string();
}

Sshd::Sshd(fs::path dir, std::string user)
    : dir_(std::move(dir)), user_(std::move(user)), port_(free_port()) {}

Sshd::~Sshd() { stop(); }

bool Sshd::start(const SshdSettings& settings, std::string& why) {
  stop();
  ::mkdir("/run/sshd", 0755);  // sshd's privilege separation folder
  const std::string yes_no = settings.passwords ? "yes" : "no";
  const fs::path config = dir_ / "sshd_config";
  write_text(config,
             "ListenAddress 127.0.0.1\nHostKey " + settings.host_key.string() +
                 "\nPidFile none\nUsePAM no\nPasswordAuthentication " + yes_no +
                 "\nKbdInteractiveAuthentication no\nPubkeyAuthentication yes\n"
                 "AuthorizedKeysFile .ssh/authorized_keys\nStrictModes no\nPermitRootLogin no\nAllowUsers " +
                 user_ + "\nLogLevel VERBOSE\n");
  const std::string log = (dir_ / "sshd.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const std::string port = std::to_string(port_);
  const std::string config_text = config.string();
  const char* argv[] = {SSHD, "-D", "-e", "-f", config_text.c_str(), "-p", port.c_str(), nullptr};
  const int error = posix_spawn(&pid_, SSHD, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    pid_ = -1;
    why = "couldn't start sshd";
    return false;
  }
  // Ready once it greets with its version line.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(port_);
    char greeting[8] = {};
    const bool greeted = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                         ::recv(fd, greeting, 4, MSG_WAITALL) == 4 && std::string(greeting) == "SSH-";
    ::close(fd);
    if (greeted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  why = "sshd didn't start: " + read_text(log);
  stop();
  return false;
}

void Sshd::stop() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace kirova::sessions::remote::setup::testing
