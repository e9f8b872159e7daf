// A real OpenSSH server on loopback for the set-up tests: its own configuration and host keys, a throwaway
// user with a password and a home in a temporary folder, and an ssh wrapper that keeps the client's files
// in the test's folder too.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kirova::sessions::remote::setup::testing {

// Why a real sshd with password logins can't run here, or nullopt when it can.
struct SshdUnavailable {
  std::string why;
  bool peer_missing;  // a program is missing (else the run lacks root)
};
std::optional<SshdUnavailable> sshd_unavailable();

sockaddr_in loopback(std::uint16_t port);
// A TCP socket bound to 127.0.0.1 at `port` (0: a free one, written back); -1 on failure.
int bound_loopback(std::uint16_t& port);
// A free TCP port on 127.0.0.1 (bound and released).
std::uint16_t free_port();

// A user made with useradd, removed with userdel at the end; only for a test that runs as root.
class TestUser {
 public:
  explicit TestUser(const std::filesystem::path& home);
  ~TestUser();
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;
  bool made() const { return made_; }
  const std::string& name() const { return name_; }
  const std::string& password() const { return password_; }
  const std::filesystem::path& home() const { return home_; }

 private:
  std::string name_, password_;
  std::filesystem::path home_;
  bool made_ = false;
};

struct SshdSettings {
  std::filesystem::path host_key;
  bool passwords = true;
};

// sshd -D on 127.0.0.1 at a fixed port, restartable with other settings; stopped at the end.
class Sshd {
 public:
  Sshd(std::filesystem::path dir, std::string user);
  ~Sshd();
  Sshd(const Sshd&) = delete;
  Sshd& operator=(const Sshd&) = delete;
  // Starts the server and waits (up to 30 s) until it greets; false with the log in `why` otherwise.
  bool start(const SshdSettings& settings, std::string& why);
  void stop();
  std::uint16_t port() const { return port_; }

 private:
  std::filesystem::path dir_;
  std::string user_;
  std::uint16_t port_;
  pid_t pid_ = -1;
};

// Makes an ed25519 key pair without passphrase at `path`.
bool make_host_key(const std::filesystem::path& path);

// An ssh that reads only `config`, which sends the client's known hosts and keys into `client_ssh_dir`.
std::string ssh_wrapper(const std::filesystem::path& dir, const std::filesystem::path& client_ssh_dir);

}  // namespace kirova::sessions::remote::setup::testing
