// The listener's life: the token rule, the port fallback, the socket file's checks and mode, the
// connection limits, stop, and that a long run leaves no thread or descriptor behind.
#include "mcp/listen/listener.h"

#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "mcp/listen/mcp_server.h"
#include "mcp/listen/tests/peer.h"

namespace kirova::listen::testing {
namespace {

constexpr std::string_view PING_7 = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";

std::shared_ptr<const mcp::TextHandler> fake_handler() {
  auto fake = std::make_shared<FakeHandler>();
  return std::make_shared<const mcp::TextHandler>([fake](std::string_view text) { return (*fake)(text); });
}

// A Unix listener of our own at `path` with the given backlog.
UniqueFd listen_unix(const std::filesystem::path& path, int backlog = 8) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.native().copy(address.sun_path, sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd.get(), backlog), 0);
  return fd;
}

std::size_t count_entries(const char* folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// The listeners' own threads in this process: those of earlier tests' listeners end a while after their
// stop, as their sessions close.
std::size_t listener_threads() {
  std::size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name.starts_with("mcp-")) ++count;
  }
  return count;
}

// Waits until `count()` reaches `target`; returns the last value.
template <class Count>
std::size_t settle(Count count, std::size_t target) {
  std::size_t now = count();
  for (auto until = std::chrono::steady_clock::now() + PATIENCE;
       now != target && std::chrono::steady_clock::now() < until; now = count()) {
    std::this_thread::sleep_for(20ms);
  }
  return now;
}

class Lifecycle : public ListenerTest {
 protected:
  std::string start_error(const std::optional<std::filesystem::path>& path, std::uint16_t port = 0,
                          std::string_view token = TOKEN) {
    auto bound = Listener::bind(fake_handler(), path, port, token);
    return bound ? "started" : bound.error().to_string();
  }

  // A ping over HTTP and over the socket, both answered.
  void expect_serving() {
    EXPECT_EQ(exchange(request(PING_7)).status, 200);
    UniqueFd session = connect_unix(socket_path());
    ASSERT_TRUE(session);
    send_text(session.get(), std::string(PING_7) + "\n");
    EXPECT_EQ(nlohmann::json::parse(read_line(session.get()))["id"], 7);
  }
};

TEST_F(Lifecycle, TheTokenIsAtLeast16VisibleAsciiCharacters) {
  const std::string refused = "the token should be at least 16 visible ASCII characters";
  EXPECT_EQ(start_error(std::nullopt, 0, "fifteen-chars-x"), refused);
  EXPECT_EQ(start_error(std::nullopt, 0, "sixteen chars-xx"), refused);
  EXPECT_EQ(start_error(std::nullopt, 0, "sixteen-chars-x\x7f"), refused);
  EXPECT_EQ(start_error(std::nullopt, 0, "sixteen-chars-\xc3\xa9"), refused);
  EXPECT_EQ(start_error(std::nullopt, 0, "!~abcdefghijklmn"), "started");
}

TEST_F(Lifecycle, APortInUseMovesToAnother) {
  UniqueFd other(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(other.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(other.get(), 1), 0);
  ASSERT_EQ(::getsockname(other.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::uint16_t taken = ntohs(address.sin_port);

  auto bound = Listener::bind(fake_handler(), std::nullopt, taken, TOKEN);
  ASSERT_TRUE(bound) << bound.error().to_string();
  EXPECT_NE((*bound)->port(), taken);
  EXPECT_NE((*bound)->port(), 0);
  // The random tries fall in 30000-39999; only if all 20 were taken would the system pick one.
  EXPECT_TRUE((*bound)->port() >= 30000 && (*bound)->port() < 40000) << (*bound)->port();
  EXPECT_TRUE(connect_tcp((*bound)->port()));
}

TEST_F(Lifecycle, SomethingElseAtTheSocketPathIsInTheWay) {
  const std::string in_the_way = socket_path().string() + " is in the way: it isn't a socket";
  std::filesystem::create_directories(socket_path().parent_path());

  { std::ofstream(socket_path()) << "not a socket"; }
  EXPECT_EQ(start_error(socket_path()), in_the_way);
  std::filesystem::remove(socket_path());

  std::filesystem::create_directory(socket_path());
  EXPECT_EQ(start_error(socket_path()), in_the_way);
  std::filesystem::remove(socket_path());

  // A link counts as not a socket even when it leads to one.
  UniqueFd elsewhere = listen_unix(folder_ / "elsewhere.sock");
  std::filesystem::create_symlink(folder_ / "elsewhere.sock", socket_path());
  EXPECT_EQ(start_error(socket_path()), in_the_way);
  EXPECT_TRUE(std::filesystem::is_symlink(socket_path()));
}

TEST_F(Lifecycle, TheSocketIsOwnerOnlyInsideAFolderWeMadeOwnerOnly) {
  start();
  struct stat info {};
  ASSERT_EQ(::lstat(socket_path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(socket_path().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  expect_serving();
}

TEST_F(Lifecycle, AStaleSocketIsReplaced) {
  std::filesystem::create_directories(socket_path().parent_path());
  listen_unix(socket_path());  // closed at once: its file stays, nobody listens
  ASSERT_TRUE(std::filesystem::is_socket(socket_path()));
  start();
  expect_serving();
}

TEST_F(Lifecycle, ALiveSocketRefusesTheStartAndKeepsServing) {
  start();
  EXPECT_EQ(start_error(socket_path()),
            "another copy of Lumetra is already serving AI apps (at " + socket_path().string() + ")");
  expect_serving();
}

TEST_F(Lifecycle, ASocketThatCantBeProbedIsReportedNotRemoved) {
  std::filesystem::create_directories(socket_path().parent_path());
  // A live listener whose backlog is full: the probe can't tell it from a dead one, so it stays.
  UniqueFd busy = listen_unix(socket_path(), 0);
  std::vector<UniqueFd> waiting;
  for (int i = 0; i < 16; ++i) {
    UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_path().native().copy(address.sun_path, sizeof address.sun_path - 1);
    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) break;
    waiting.push_back(std::move(client));
  }
  EXPECT_EQ(start_error(socket_path()),
            "checking " + socket_path().string() + ": Resource temporarily unavailable");
  EXPECT_TRUE(std::filesystem::is_socket(socket_path()));
}

TEST_F(Lifecycle, ASocketPathTooLongForUnixSocketsIsAClearError) {
  const std::filesystem::path path = folder_ / std::string(120, 'p');
  EXPECT_EQ(start_error(path), path.string() + " is too long for a Unix socket (at most 107 bytes)");
}

TEST_F(Lifecycle, StopEndsSessionsRemovesTheSocketAndCanBeRepeated) {
  start();
  UniqueFd session = connect_unix(socket_path());
  send_text(session.get(), std::string(PING_7) + "\n");
  ASSERT_FALSE(read_line(session.get()).empty());  // the session is now blocked reading its next line

  listener_->stop();
  EXPECT_EQ(read_to_end(session.get()), "");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket_path())));
  EXPECT_FALSE(connect_tcp(port()));
  listener_->stop();
  EXPECT_NE(port(), 0);
}

TEST_F(Lifecycle, StopLeavesASocketFileAnotherProcessPutThere) {
  start();
  std::filesystem::remove(socket_path());
  UniqueFd theirs = listen_unix(socket_path());
  listener_->stop();
  EXPECT_TRUE(std::filesystem::is_socket(socket_path()));
}

TEST_F(Lifecycle, StopReturnsWhileARequestIsStillBeingAnswered) {
  // A head deadline far past what stop may take, so only a stop that waited for the slow one could reach it.
  start({.http = {.head = std::chrono::minutes(10)}});
  fake_->hold();
  UniqueFd slow = connect_tcp(port());
  send_text(slow.get(), "POST /mcp HTTP/1.1\r\n");  // a head that isn't finished
  UniqueFd busy = connect_tcp(port());
  send_text(busy.get(), request(PING_7));
  ASSERT_TRUE(fake_->wait_running(1));

  // The head deadline is the bound of the slow one; stop doesn't wait for either.
  const auto before = std::chrono::steady_clock::now();
  listener_->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::minutes(5));

  fake_->release();  // the request in progress is still answered
  EXPECT_EQ(parse_answer(read_to_end(busy.get())).status, 200);
}

TEST_F(Lifecycle, TheFifthHttpConnectionWaitsForASlot) {
  start();
  fake_->hold();
  std::vector<UniqueFd> first;
  for (int i = 0; i < 4; ++i) {
    first.push_back(connect_tcp(port()));
    send_text(first.back().get(), request(PING_7));
  }
  ASSERT_TRUE(fake_->wait_running(4));
  UniqueFd fifth = connect_tcp(port());
  ASSERT_TRUE(fifth);  // waits in the backlog
  send_text(fifth.get(), request(PING_7));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(fake_->calls(), 4);

  fake_->release();
  for (UniqueFd& fd : first) EXPECT_EQ(parse_answer(read_to_end(fd.get())).status, 200);
  EXPECT_EQ(parse_answer(read_to_end(fifth.get())).status, 200);
  EXPECT_EQ(fake_->calls(), 5);
}

// With every place taken, the session that has waited longest for its next line makes room; when all are
// being answered, the new one is closed instead.
TEST_F(Lifecycle, A65thSocketSessionTakesThePlaceOfTheOneThatWaitedLongest) {
  start();
  std::vector<UniqueFd> sessions;
  for (int i = 0; i < 64; ++i) {
    sessions.push_back(connect_unix(socket_path()));
    send_text(sessions.back().get(), std::string(PING_7) + "\n");
    ASSERT_FALSE(read_line(sessions.back().get()).empty()) << i;
  }
  // A session's wait starts when its thread has sent the answer, which the peer may see first; a second
  // round for all but the first leaves the first answered long before any other, however threads run.
  for (std::size_t i = 1; i < sessions.size(); ++i) {
    send_text(sessions[i].get(), std::string(PING_7) + "\n");
    ASSERT_FALSE(read_line(sessions[i].get()).empty()) << i;
  }
  {
    StderrLog log;
    UniqueFd extra = connect_unix(socket_path());
    send_text(extra.get(), std::string(PING_7) + "\n");
    EXPECT_FALSE(read_line(extra.get()).empty());
    char byte;
    // Closed, not just silent until the receive time-out.
    EXPECT_EQ(::recv(sessions.front().get(), &byte, 1, 0), 0) << "the first session is closed";
    EXPECT_TRUE(log.wait_for("[mcp] 64 sessions open already; closing the one that waited longest\n"))
        << log.text();
    sessions.front() = std::move(extra);
  }

  // Every session in the middle of an answer: none can make room.
  fake_->hold();
  for (UniqueFd& session : sessions) send_text(session.get(), std::string(PING_7) + "\n");
  ASSERT_TRUE(fake_->wait_running(64));
  StderrLog log;
  UniqueFd refused = connect_unix(socket_path());
  ASSERT_TRUE(refused);
  EXPECT_EQ(read_to_end(refused.get()), "");
  EXPECT_TRUE(log.wait_for("[mcp] 64 sessions open already; closing a new one\n")) << log.text();
  fake_->release();
  for (UniqueFd& session : sessions) EXPECT_FALSE(read_line(session.get()).empty());
}

// A session that sends no whole line for the idle time is closed, even one trickling a line; each answer
// starts the time again.
TEST_F(Lifecycle, AnIdleSocketSessionIsClosed) {
  start({.http = {},
         .message_budget = mcp::MESSAGE_BUDGET_BYTES,
         .socket_idle = std::chrono::milliseconds(1000)});
  StderrLog log;
  UniqueFd quiet = connect_unix(socket_path());
  UniqueFd trickling = connect_unix(socket_path());
  send_text(trickling.get(), "{\"id\":");
  EXPECT_EQ(read_to_end(quiet.get()), "");
  EXPECT_EQ(read_to_end(trickling.get()), "");
  EXPECT_TRUE(log.wait_for("[mcp] session ended: no message for 1 s\n")) << log.text();
}

TEST_F(Lifecycle, AThousandRequestsLeaveNoThreadOrDescriptorBehind) {
  ASSERT_EQ(settle(listener_threads, 0), 0u) << "earlier tests' sessions never ended";
  start();
  const auto threads = [] { return count_entries("/proc/self/task"); };
  const auto descriptors = [] { return count_entries("/proc/self/fd"); };
  const std::size_t threads_before = threads(), descriptors_before = descriptors();

  for (int i = 0; i < 1000; ++i) {
    const HttpAnswer answer =
        exchange(i % 10 == 0 ? std::string("GET /mcp HTTP/1.1\r\n\r\n") : request(PING_7));
    ASSERT_EQ(answer.status, i % 10 == 0 ? 403 : 200) << i;
  }
  for (int i = 0; i < 200; ++i) {
    UniqueFd session = connect_unix(socket_path());
    send_text(session.get(), std::string(PING_7) + "\n" + std::string(PING_7) + "\n");
    ASSERT_FALSE(read_line(session.get()).empty());
  }
  EXPECT_EQ(settle(threads, threads_before), threads_before);
  EXPECT_EQ(settle(descriptors, descriptors_before), descriptors_before);
}

// Once the socket is ours no other copy is serving, so any staging folder from before the start is a
// kill's leftover; what the faces folder holds besides is left alone.
TEST_F(Lifecycle, StartingWithTheSocketRemovesStagingLeftByAKill) {
  const auto app = folder_ / "app";
  const auto user = folder_ / "user";
  std::filesystem::create_directories(app / "fonts");
  std::filesystem::create_directories(app / "kit");
  std::ofstream(app / "kit" / "v1.html") << "kit";
  for (const char* name : {".lumetra-saving-AAAAAA", ".lumetra-checking-BBBBBB", "rain", ".lumetra-other"}) {
    std::filesystem::create_directories(user / name / "inner");
    std::filesystem::last_write_time(user / name,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
  }
  const McpConfig config{.faces_dir = app.string(),
                         .user_faces_dir = user.string(),
                         .port = 0,
                         .token = std::string(TOKEN),
                         .socket_path = socket_path().string()};
  auto started = McpServer::start(config);
  ASSERT_TRUE(started) << started.error().to_string();
  EXPECT_FALSE(std::filesystem::exists(user / ".lumetra-saving-AAAAAA"));
  EXPECT_FALSE(std::filesystem::exists(user / ".lumetra-checking-BBBBBB"));
  EXPECT_TRUE(std::filesystem::exists(user / "rain" / "inner"));
  EXPECT_TRUE(std::filesystem::exists(user / ".lumetra-other"));
}

TEST(DefaultSocketPath, PrefersTheRuntimeFolderThenTheDataFolder) {
  const auto saved = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  const auto runtime = saved("XDG_RUNTIME_DIR"), data = saved("XDG_DATA_HOME"), home = saved("HOME");

  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  ::setenv("XDG_DATA_HOME", "/data", 1);
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(default_socket_path(), "/run/user/1000/lumetra/mcp.sock");
  ::setenv("XDG_RUNTIME_DIR", "relative", 1);  // not absolute: ignored, as the XDG rules say
  EXPECT_EQ(default_socket_path(), "/data/lumetra/mcp.sock");
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(default_socket_path(), "/home/someone/.local/share/lumetra/mcp.sock");

  const auto restore = [](const char* name, const std::optional<std::string>& value) {
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  };
  restore("XDG_RUNTIME_DIR", runtime);
  restore("XDG_DATA_HOME", data);
  restore("HOME", home);
}

}  // namespace
}  // namespace kirova::listen::testing
