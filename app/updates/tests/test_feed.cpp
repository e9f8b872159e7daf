// The test server answers one request per connection and closes it; the hand-made tar writer puts out
// plain ustar headers so a test can write names and links that the system's tar would never produce.
#include "test_feed.h"

#include <sodium.h>
#include <zlib.h>

#include <fmt/format.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kirova::app::testing {

TestServer::TestServer() {
  server_.listen(QHostAddress::LocalHost, 0);
  QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
    while (auto* socket = server_.nextPendingConnection()) {
      auto request = std::make_shared<QByteArray>();
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
        *request += socket->readAll();
        const auto end = request->indexOf("\r\n\r\n");
        if (end < 0) return;
        const auto line = request->left(request->indexOf("\r\n")).split(' ');
        const auto path = line.size() >= 2 ? QString::fromUtf8(line[1]) : QString();
        ++requests_[path];
        const auto found = routes_.find(path);
        const QByteArray status = found != routes_.end() ? "200 OK" : "404 Not Found";
        const QByteArray body = found != routes_.end() ? found->second : QByteArray("not here");
        socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
      });
    }
  });
}

QUrl TestServer::url(const QString& path) const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

int TestServer::requests(const QString& path) const {
  const auto found = requests_.find(path);
  return found == requests_.end() ? 0 : found->second;
}

TestKey TestKey::generate() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  return TestKey{QByteArray(reinterpret_cast<char*>(pk), sizeof pk).toBase64().toStdString(),
                 std::string(reinterpret_cast<char*>(sk), sizeof sk)};
}

std::string TestKey::sign(const QByteArray& bytes) const {
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()),
                       reinterpret_cast<const unsigned char*>(secret.data()));
  return QByteArray(reinterpret_cast<char*>(signature), sizeof signature).toBase64().toStdString();
}

QByteArray appcast(const std::vector<FeedItem>& items) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<rss version=\"2.0\" xmlns:lumetra=\"urn:lumetra:appcast\">\n<channel>\n<title>Lumetra</title>\n";
  for (const auto& item : items) {
    xml += fmt::format(
        "<item>\n<title>Version {0}</title>\n<lumetra:version>{0}</lumetra:version>\n{1}"
        "<enclosure url=\"{2}\" length=\"{3}\" type=\"application/gzip\" "
        "lumetra:signature=\"{4}\"/>\n</item>\n",
        item.version, item.critical ? "<lumetra:critical/>\n" : "", item.url, item.length, item.signature);
  }
  xml += "</channel>\n</rss>\n";
  return QByteArray::fromStdString(xml);
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

QByteArray tar_folder(const std::map<std::string, std::string>& files) {
  QTemporaryDir dir;
  const std::filesystem::path root = dir.path().toStdString();
  for (const auto& [name, content] : files) write_text(root / "folder" / name, content);
  const auto archive = root / "archive.tar.gz";
  QProcess tar;
  tar.start("tar", {"--create", "--gzip", "--file", QString::fromStdString(archive.string()), "--directory",
                    QString::fromStdString((root / "folder").string()), "."});
  if (!tar.waitForFinished(60'000) || tar.exitCode() != 0) throw std::runtime_error("tar failed");
  return QByteArray::fromStdString(read_text(archive));
}

namespace {

void put(char* header, std::size_t offset, std::size_t size, const std::string& value) {
  std::memcpy(header + offset, value.data(), std::min(size, value.size()));
}

std::string octal(std::uint64_t value, std::size_t width) { return fmt::format("{:0{}o}", value, width - 1); }

}  // namespace

QByteArray gzip(const QByteArray& raw) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(raw.size()))), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(static_cast<qsizetype>(stream.total_out));
  deflateEnd(&stream);
  return out;
}

QByteArray tar_gz(const std::vector<TarEntry>& entries) {
  QByteArray raw;
  for (const auto& entry : entries) {
    char header[512] = {};
    put(header, 0, 100, entry.name);
    put(header, 100, 8, octal(entry.mode ? entry.mode : entry.type == '5' ? 0755 : 0644, 8));
    put(header, 108, 8, octal(0, 8));
    put(header, 116, 8, octal(0, 8));
    put(header, 124, 12, octal(entry.content.size(), 12));
    put(header, 136, 12, octal(0, 12));
    std::memset(header + 148, ' ', 8);
    header[156] = entry.type;
    put(header, 157, 100, entry.link);
    put(header, 257, 6, std::string("ustar\0", 6));
    put(header, 263, 2, "00");
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    put(header, 148, 8, fmt::format("{:06o}", sum) + std::string("\0 ", 2));
    raw.append(header, 512);
    raw.append(entry.content.data(), static_cast<qsizetype>(entry.content.size()));
    raw.append(QByteArray((512 - entry.content.size() % 512) % 512, '\0'));
  }
  raw.append(QByteArray(1024, '\0'));
  return gzip(raw);
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  QDeadlineTimer deadline(limit);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

}  // namespace kirova::app::testing
