// Drives the real face tools server, in this process, the way a client gone wrong would, and prints what
// it cost: the peak memory of many sessions each sending the largest line at once, the batch limits, how
// long another client waits during a hostile check_face and while others trickle their heads, and the
// memory the server keeps once a burst is over.
//   mcp_hostile_driver [--sessions=64] [--mb=65] [--trickling=50]
#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/heap.h"
#include "base/socket.h"
#include "base/unique_fd.h"
#include "bench/flags.h"
#include "mcp/listen/mcp_server.h"
#include "mcp/listen/tests/connect.h"

namespace {

using kirova::base::UniqueFd;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The server is started with this token and the HTTP requests carry it. Clients on the socket file
// send none.
constexpr std::string_view TOKEN = "driver-token-0123456789abcdef";

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long status_kb(std::string_view name) {
  // A line looks like "VmRSS:   12345 kB"; atol skips the blanks and stops at the unit.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon must follow directly, so a name that is only the start of a longer field doesn't
    // match. The size is checked before that character is read.
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':')
      return std::atol(line.c_str() + name.size() + 1);
  }
  // Field not found, for instance where there is no /proc.
  return -1;
}

// Lowers VmHWM to the present RSS, so the peak read later belongs to the burst and not to the
// process's earlier life. The temporary stream writes it out as it is destroyed, at the end of the
// statement.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// With `line` set it returns as soon as a newline has come, perhaps with bytes after it; otherwise
// it reads until the peer closes. A close and an error both return what had arrived, so an empty
// string means no answer at all. There is no timeout here.
std::string read_until_close_or_line(int fd, bool line) {
  std::string got;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return got;
    got.append(buffer, static_cast<std::size_t>(n));
    if (line && got.find('\n') != std::string::npos) return got;
  }
}

// Content-Length is the body's size in bytes, so the body needs no newline to end it.
std::string http_request(std::uint16_t port, std::string_view body) {
  return fmt::format(
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\nContent-Type: "
      "application/json\r\n"
      "Content-Length: {}\r\n\r\n{}",
      port, TOKEN, body.size(), body);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// `sessions` socket clients each send one line of `mb` MB at once, streamed from one small buffer.
void many_large_lines(const fs::path& socket, int sessions, std::size_t mb) {
  // The clients share the server's process, so their memory counts in its RSS too. One read-only
  // chunk for all threads keeps their part small beside what the server holds.
  const std::string chunk(1 << 20, 'a');
  reset_peak();
  const long before = status_kb("VmRSS");
  // The client threads count into these at the same time, hence atomics.
  std::atomic<int> answered{0}, refused{0}, closed{0};
  std::vector<std::thread> clients;
  const auto start = Clock::now();
  for (int i = 0; i < sessions; ++i) {
    // Captures locals by reference, which holds because the threads are joined before this
    // function returns.
    clients.emplace_back([&] {
      UniqueFd fd = kirova::listen::testing::connect_socket_file(socket);
      if (!fd) return closed++, void();
      bool sent =
          kirova::base::send_all(fd.get(), R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":")")
              .has_value();
      // Sends mb - 1 chunks, written as m + 1 < mb so that an unsigned mb of 0 doesn't wrap. With
      // 65 that is 64 MiB plus the JSON around it, so 64 sessions send over 4 GiB in all.
      for (std::size_t m = 0; sent && m + 1 < mb; ++m)
        sent = kirova::base::send_all(fd.get(), chunk).has_value();
      sent = sent && kirova::base::send_all(fd.get(), "\"}}\n").has_value();
      // Read even after a failed send, since the server may have answered before it stopped
      // reading.
      const std::string answer = read_until_close_or_line(fd.get(), true);
      if (answer.find("\"result\"") != std::string::npos) {
        ++answered;
      } else if (!answer.empty()) {
        // Any answer without a "result" is counted as a refusal, whatever error it names.
        ++refused;
      } else {
        ++closed;
      }
    });
  }
  // The counts and the peak are final only once the clients are done.
  for (auto& client : clients) client.join();
  fmt::print(
      "{} sessions x {} MB lines at once: {} answered, {} refused as too large, {} closed; {:.1f} s; "
      "peak RSS {} MB above the start ({} MB)\n",
      sessions, mb, answered.load(), refused.load(), closed.load(), seconds_since(start),
      (status_kb("VmHWM") - before) / 1024, status_kb("VmHWM") / 1024);
}

void batches(const fs::path& socket) {
  // The whole batch is one line, and the newline added last ends the message.
  std::string batch = "[";
  for (int i = 0; i < 100000; ++i)
    batch += fmt::format("{}{{\"jsonrpc\":\"2.0\",\"id\":{},\"method\":\"tools/list\"}}", i ? "," : "", i);
  batch += "]\n";
  UniqueFd fd = kirova::listen::testing::connect_socket_file(socket);
  // The clock starts before the send, so the time includes passing the batch over.
  const auto start = Clock::now();
  (void)kirova::base::send_all(fd.get(), batch);
  const std::string answer = read_until_close_or_line(fd.get(), true);
  // The shift rounds down: the batch of about 5 million bytes prints as 4 MB.
  fmt::print("a batch of 100000 tools/list ({} MB): answered in {:.2f} s with {} bytes: {}",
             batch.size() >> 20, seconds_since(start), answer.size(), answer.substr(0, 200));
}

// A face whose every drawing is slow, in `styles` styles, checked by one client while another asks for
// the guide, which waits for the tool lock.
void hostile_check(const fs::path& socket, int styles) {
  // The styles share one template, so adding styles adds work without making the files much
  // bigger.
  std::string manifest = "name = \"Slow\"\n";
  for (int i = 0; i < styles; ++i)
    manifest += fmt::format("[[styles]]\nid = \"s{0}\"\nname = \"S{0}\"\ntemplate = \"main.html\"\n", i);
  std::string page =
      "<style>body{margin:0;background:#000;color:#fff;font-family:Inter;font-size:24px}"
      ".g{display:grid;grid-template-columns:repeat(40,1fr)}</style><div class=g>";
  // 4000 bordered cells in 40 columns make 100 rows. The unsigned product wraps, and as the
  // multiplier is odd its low 24 bits differ for each i, so no two cells share a border colour.
  // Cell 1 gets #3779b1.
  for (int i = 0; i < 4000; ++i)
    page += fmt::format("<div style=\"border:1px solid #{:06x}\">{}</div>", i * 2654435761u & 0xffffff, i);
  page += "</div>{{ clock }}";
  // Lists of pairs that begin with a string become JSON objects. The empty previews list needs
  // array(), as empty braces would give null.
  const nlohmann::json call = {{"jsonrpc", "2.0"},
                               {"id", 1},
                               {"method", "tools/call"},
                               {"params",
                                {{"name", "check_face"},
                                 {"arguments",
                                  {{"id", "slow"},
                                   {"files", {{"face.toml", manifest}, {"main.html", page}}},
                                   {"previews", nlohmann::json::array()}}}}}};
  UniqueFd checker = kirova::listen::testing::connect_socket_file(socket);
  const auto start = Clock::now();
  (void)kirova::base::send_all(checker.get(), call.dump() + "\n");
  // A head start, so that check_face is already at work when the second client asks. Without it
  // the guide could be answered first and the wait would show nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  UniqueFd other = kirova::listen::testing::connect_socket_file(socket);
  const auto asked = Clock::now();
  (void)kirova::base::send_all(
      other.get(), R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_authoring_guide"}})"
                   "\n");
  (void)read_until_close_or_line(other.get(), true);
  // Taken before the checker's answer is read, so the rest of the check doesn't count as waiting.
  const double waited = seconds_since(asked);
  const std::string report = read_until_close_or_line(checker.get(), true);
  // With exceptions off, an empty or broken answer gives a discarded value, and the placeholder
  // text is printed.
  const auto text = nlohmann::json::parse(report, nullptr, false);
  std::string first = "(no answer)";
  if (!text.is_discarded()) first = text["result"]["content"][0]["text"].get<std::string>().substr(0, 160);
  fmt::print(
      "check_face of {} styles of a slow page: {:.1f} s; another client's get_authoring_guide waited {:.1f} "
      "s\n  {}\n",
      styles, seconds_since(start), waited, first);
}

void trickled_heads(std::uint16_t port, int trickling) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> slow;
  for (int i = 0; i < trickling; ++i) {
    slow.emplace_back([&] {
      UniqueFd fd = kirova::listen::testing::connect_loopback(port);
      const std::string head = http_request(port, "{}");
      // The head is about 150 bytes, so at one a second it takes some two and a half minutes and
      // is still unfinished when the whole request is timed.
      for (std::size_t at = 0; at < head.size() && !stop; ++at) {
        (void)kirova::base::send_all(fd.get(), head.substr(at, 1));
        // The second's pause is cut into ten naps so that a thread sees `stop` within about 100
        // ms.
        for (int t = 0; t < 10 && !stop; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  // Gives the slow clients time to connect and send their first bytes.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  UniqueFd fd = kirova::listen::testing::connect_loopback(port);
  const auto start = Clock::now();
  (void)kirova::base::send_all(fd.get(),
                               http_request(port, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
  // Reads to the close, because a response head has newlines of its own and line mode could stop
  // there. The time therefore runs until the server closes the connection.
  const std::string answer = read_until_close_or_line(fd.get(), false);
  fmt::print("{} heads trickled at 1 byte/s: a whole tools/list was answered {} in {:.2f} s\n", trickling,
             answer.starts_with("HTTP/1.1 200") ? "200" : "(not 200)", seconds_since(start));
  // Set before the joins, which would otherwise wait for the heads to be sent in full.
  stop = true;
  for (auto& t : slow) t.join();
}

}  // namespace

int main(int argc, char** argv) {
  kirova::base::give_back_freed_memory();  // as the app's main does
  const int sessions = std::stoi(kirova::bench::flag(argc, argv, "sessions", "64"));
  const std::size_t mb = std::stoul(kirova::bench::flag(argc, argv, "mb", "65"));
  const int trickling = std::stoi(kirova::bench::flag(argc, argv, "trickling", "50"));
  // A random name keeps runs side by side from sharing a folder or a socket file.
  const fs::path folder = fs::temp_directory_path() / ("kirova-hostile-" + kirova::base::random_name(8));
  fs::create_directories(folder / "faces");
  // Port 0 lets the system pick a free one, which is asked of the server when the HTTP part needs
  // it.
  const kirova::listen::McpConfig config{.faces_dir = KIROVA_FACES_DIR,
                                         .user_faces_dir = (folder / "faces").string(),
                                         .port = 0,
                                         .token = std::string(TOKEN),
                                         .socket_path = (folder / "mcp.sock").string()};
  auto server = kirova::listen::McpServer::start(config);
  if (!server) {
    fmt::print(stderr, "the server didn't start: {}\n", server.error().to_string());
    return 1;
  }
  // The baseline is taken with the server already running, so the later difference shows what the
  // burst left behind.
  const long start_kb = status_kb("VmRSS");
  fmt::print("server started: RSS {} MB\n", start_kb / 1024);
  many_large_lines(folder / "mcp.sock", sessions, mb);
  // Time for the server to finish with the closed sessions before its idle memory is read.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  fmt::print("after the burst, idle: RSS {} MB ({:+} MB from the start)\n", status_kb("VmRSS") / 1024,
             (status_kb("VmRSS") - start_kb) / 1024);
  batches(folder / "mcp.sock");
  hostile_check(folder / "mcp.sock", 16);
  trickled_heads((*server)->port(), trickling);
  (*server)->stop();
  // Comes after the stop, since the server's socket file lies in this folder.
  fs::remove_all(folder);
}
