// The tar walk reads the headers through zlib (ustar, GNU long names and pax path records, which is what
// GNU tar writes) and skips the contents; unpacking is left to tar itself with a clean environment.
#include "updates/archive.h"

#include <zlib.h>

#include <fmt/format.h>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/safe_path.h"

namespace kirova::app {
namespace {

constexpr std::size_t block_size = 512;
constexpr std::uint64_t max_header_data =
    1 << 20;  // a long name or pax record block larger than this is refused

using Block = std::array<unsigned char, block_size>;

class GzFile {
 public:
  explicit GzFile(const std::filesystem::path& path) : file_(gzopen(path.c_str(), "rb")) {}
  ~GzFile() {
    if (file_) gzclose(file_);
  }
  GzFile(const GzFile&) = delete;
  GzFile& operator=(const GzFile&) = delete;
  bool is_open() const { return file_ != nullptr; }

  // Reads exactly `size` bytes; false at the end or on damage.
  bool read(void* data, std::size_t size) {
    auto* out = static_cast<unsigned char*>(data);
    while (size > 0) {
      const auto chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1 << 20));
      const int got = gzread(file_, out, chunk);
      if (got <= 0) return false;
      out += got;
      size -= static_cast<std::size_t>(got);
    }
    return true;
  }
  bool skip(std::uint64_t size) {
    std::vector<unsigned char> buffer(64 * 1024);
    while (size > 0) {
      const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
      if (!read(buffer.data(), chunk)) return false;
      size -= chunk;
    }
    return true;
  }

 private:
  gzFile file_;
};

std::string field(const Block& block, std::size_t offset, std::size_t size) {
  const auto* start = reinterpret_cast<const char*>(block.data() + offset);
  return std::string(start, strnlen(start, size));
}

std::optional<std::uint64_t> octal(const Block& block, std::size_t offset, std::size_t size) {
  std::uint64_t value = 0;
  bool digits = false;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(block[offset + i]);
    if (c == ' ' && !digits) continue;
    if (c == '\0' || c == ' ') break;
    if (c < '0' || c > '7' || value > (std::uint64_t{1} << 60)) return std::nullopt;  // base-256 sizes too
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
    digits = true;
  }
  if (!digits) return std::nullopt;
  return value;
}

bool checksum_ok(const Block& block) {
  const auto stored = octal(block, 148, 8);
  if (!stored) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < block_size; ++i) sum += (i >= 148 && i < 156) ? ' ' : block[i];
  return sum == *stored;
}

std::uint64_t padded(std::uint64_t size) { return (size + block_size - 1) / block_size * block_size; }

// The value of `key` in a pax extended header's records ("<length> <key>=<value>\n").
std::optional<std::string> pax_value(const std::string& records, const std::string& key) {
  std::optional<std::string> found;
  std::size_t at = 0;
  while (at < records.size()) {
    const auto space = records.find(' ', at);
    if (space == std::string::npos) break;
    std::size_t length = 0;
    for (std::size_t i = at; i < space; ++i) {
      if (records[i] < '0' || records[i] > '9') return found;
      length = length * 10 + static_cast<std::size_t>(records[i] - '0');
    }
    if (length <= space - at || at + length > records.size()) break;
    const auto record = records.substr(space + 1, at + length - space - 2);  // without the newline
    const auto equals = record.find('=');
    if (equals != std::string::npos && record.substr(0, equals) == key) found = record.substr(equals + 1);
    at += length;
  }
  return found;
}

// The member's name without "./" in front and "/" behind; empty for the archive's own folder.
std::string normalise(std::string name) {
  while (name.starts_with("./")) name.erase(0, 2);
  while (name.ends_with("/")) name.pop_back();
  if (name == ".") name.clear();
  return name;
}

std::vector<std::string> pieces(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

// A link's target, read from the link's own folder, must stay inside the archive's folder.
bool link_stays_inside(const std::string& member, const std::string& target) {
  if (target.empty() || target.starts_with("/")) return false;
  auto where = pieces(member);
  where.pop_back();
  for (const auto& piece : pieces(target)) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (where.empty()) return false;
      where.pop_back();
    } else {
      where.push_back(piece);
    }
  }
  return true;
}

base::Result<void> check_member(const std::string& raw, char type, const std::string& link,
                                std::set<std::string>& seen, std::set<std::string>& links) {
  const auto name = normalise(raw);
  if (name.empty()) {
    if (type == '5') return {};
    return base::fail(fmt::format("member \"{}\" has no name", raw));
  }
  if (!base::is_safe_path(name)) return base::fail(fmt::format("member \"{}\" has an unsafe name", raw));
  if (!seen.insert(name).second) return base::fail(fmt::format("member \"{}\" appears twice", raw));
  std::string below;
  for (const auto& piece : pieces(name)) {
    if (links.contains(below)) return base::fail(fmt::format("member \"{}\" lies below a link", raw));
    below += below.empty() ? piece : "/" + piece;
  }
  switch (type) {
    case '0':
    case '\0':
    case '7':
    case '5':
      return {};
    case '2':
      if (!link_stays_inside(name, link)) {
        return base::fail(fmt::format("link \"{}\" points outside the folder ({})", raw, link));
      }
      links.insert(name);
      return {};
    default:
      return base::fail(fmt::format("member \"{}\" is neither a file, a folder nor a symbolic link", raw));
  }
}

}  // namespace

base::Result<void> check_archive(const std::filesystem::path& archive) {
  GzFile file(archive);
  if (!file.is_open()) return base::fail("the archive cannot be opened");
  std::set<std::string> seen;
  std::set<std::string> links;
  std::optional<std::string> long_name;
  std::optional<std::string> long_link;
  bool any = false;
  while (true) {
    Block block{};
    if (!file.read(block.data(), block.size())) return base::fail("the archive ends without its end marker");
    if (std::all_of(block.begin(), block.end(), [](unsigned char c) { return c == 0; })) break;
    if (!checksum_ok(block)) return base::fail("the archive holds a damaged header");
    const auto size = octal(block, 124, 12);
    if (!size) return base::fail("the archive holds a member of unreadable size");
    const char type = static_cast<char>(block[156]);

    if (type == 'L' || type == 'K' || type == 'x' || type == 'g') {
      if (*size > max_header_data) return base::fail("the archive holds an oversized header");
      std::string data(padded(*size), '\0');
      if (!file.read(data.data(), data.size())) return base::fail("the archive is cut short");
      data.resize(*size);
      if (type == 'L') long_name = std::string(data.c_str());
      if (type == 'K') long_link = std::string(data.c_str());
      if (type == 'x') {
        if (auto path = pax_value(data, "path")) long_name = path;
        if (auto target = pax_value(data, "linkpath")) long_link = target;
      }
      if (type == 'g' && (pax_value(data, "path") || pax_value(data, "linkpath"))) {
        return base::fail("the archive sets names for every member");
      }
      continue;
    }

    std::string name = field(block, 0, 100);
    if (field(block, 257, 5) == "ustar") {
      const auto prefix = field(block, 345, 155);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    if (long_name) name = *std::exchange(long_name, std::nullopt);
    std::string link = field(block, 157, 100);
    if (long_link) link = *std::exchange(long_link, std::nullopt);
    KIROVA_TRY(check_member(name, type, link, seen, links));
    any = true;
    if (type == '0' || type == '\0' || type == '7') {
      if (!file.skip(padded(*size))) return base::fail("the archive is cut short");
    }
  }
  if (!any) return base::fail("the archive is empty");
  return {};
}

base::Result<void> unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& folder) {
  const auto tar = QStandardPaths::findExecutable("tar");
  if (tar.isEmpty()) return base::fail("tar is not installed");
  QProcess process;
  QProcessEnvironment environment;  // nothing from ours (TAR_OPTIONS above all)
  environment.insert("LC_ALL", "C");
  environment.insert("PATH", "/usr/bin:/bin");  // for gzip
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(tar, {"--extract", "--gzip", "--no-same-owner", "--no-same-permissions", "--no-overwrite-dir",
                      "--file", QString::fromStdString(archive.string()), "--directory",
                      QString::fromStdString(folder.string())});
  if (!process.waitForStarted())
    return base::fail("tar did not start: " + process.errorString().toStdString());
  process.closeWriteChannel();
  if (!process.waitForFinished(10 * 60 * 1000)) {
    process.kill();
    process.waitForFinished();
    return base::fail("tar did not finish");
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    return base::fail(
        fmt::format("tar failed: {}", QString::fromUtf8(process.readAll()).trimmed().toStdString()));
  }
  return {};
}

}  // namespace kirova::app
