// What the updater's tests serve and sign: a small HTTP server on 127.0.0.1, Ed25519 keys made in the test,
// feeds, archives packed by the system's tar, and hand-made tar archives for the member checks.
#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kirova::app::testing {

// Answers GET requests from a table of paths, each with its whole body.
class TestServer {
 public:
  TestServer();
  void serve(const QString& path, QByteArray body) { routes_[path] = std::move(body); }
  QUrl url(const QString& path) const;
  int requests(const QString& path) const;

 private:
  QTcpServer server_;
  std::map<QString, QByteArray> routes_;
  std::map<QString, int> requests_;
};

struct TestKey {
  std::string public_key;  // base64
  std::string secret;      // raw
  static TestKey generate();
  std::string sign(const QByteArray& bytes) const;  // base64
};

struct FeedItem {
  std::string version;
  std::string url;
  std::int64_t length = 0;
  std::string signature;
  bool critical = false;
};
QByteArray appcast(const std::vector<FeedItem>& items);

// A tar.gz made by the system's tar from a folder holding `files` (relative path -> content).
QByteArray tar_folder(const std::map<std::string, std::string>& files);

// A hand-made member: type '0' file, '5' folder, '2' symbolic link, 'L' GNU long name, 'x' pax header, ...
struct TarEntry {
  TarEntry(std::string name, char type = '0', std::string content = {}, std::string link = {},
           unsigned mode = 0)
      : name(std::move(name)), type(type), content(std::move(content)), link(std::move(link)), mode(mode) {}
  std::string name;
  char type;
  std::string content;
  std::string link;
  unsigned mode;  // 0: 0755 for folders, 0644 for the rest
};
QByteArray tar_gz(const std::vector<TarEntry>& entries);
QByteArray gzip(const QByteArray& raw);

// Runs the event loop until `done` holds or `limit` passes; returns whether it holds.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60));

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace kirova::app::testing
