// The member rules and the walk over an archive's members with libarchive, which reads pax records and
// GNU long names and sizes the way any extractor would; unpacking writes each member under an open
// folder descriptor, never following a link on the way.
#include "updates/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/safe_path.h"
#include "base/unique_fd.h"

namespace kirova::app {
namespace {

namespace fs = std::filesystem;

// Far above any version folder, and a bound on what a damaged archive makes us do.
constexpr std::size_t max_members = 100'000;
constexpr std::int64_t max_unpacked = std::int64_t{4} << 30;

enum class Kind { file, folder, link };

struct Member {
  std::string name;  // without "./" in front and "/" behind; empty for the archive's own folder
  Kind kind;
  std::string link;  // a link's target
  mode_t permissions;
};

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

// The rules every member meets, given the names and links of the members before it.
class MemberRules {
 public:
  base::Result<Member> check(archive_entry* entry) {
    const char* raw_name = archive_entry_pathname(entry);
    if (!raw_name) return base::fail("the archive holds a member without a name");
    const std::string raw = raw_name;
    if (archive_entry_hardlink(entry))
      return base::fail(fmt::format("member \"{}\" is neither a file, a folder nor a symbolic link", raw));
    // The reader gives a sparse file's data without its last hole, so it would be written short.
    if (archive_entry_sparse_count(entry) > 0)
      return base::fail(fmt::format("member \"{}\" is a sparse file", raw));
    Member member{normalise(raw), Kind::file, {}, archive_entry_perm(entry) & 0777};
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG:
        break;
      case AE_IFDIR:
        member.kind = Kind::folder;
        break;
      case AE_IFLNK: {
        member.kind = Kind::link;
        const char* target = archive_entry_symlink(entry);
        member.link = target ? target : "";
        break;
      }
      default:
        return base::fail(fmt::format("member \"{}\" is neither a file, a folder nor a symbolic link", raw));
    }
    if (member.name.empty()) {
      if (member.kind == Kind::folder) return member;
      return base::fail(fmt::format("member \"{}\" has no name", raw));
    }
    if (!base::is_safe_path(member.name))
      return base::fail(fmt::format("member \"{}\" has an unsafe name", raw));
    if (!seen_.insert(member.name).second) return base::fail(fmt::format("member \"{}\" appears twice", raw));
    std::string below;
    for (const auto& piece : pieces(member.name)) {
      if (links_.contains(below)) return base::fail(fmt::format("member \"{}\" lies below a link", raw));
      below += below.empty() ? piece : "/" + piece;
    }
    if (member.kind == Kind::link) {
      if (!link_stays_inside(member.name, member.link))
        return base::fail(fmt::format("link \"{}\" points outside the folder ({})", raw, member.link));
      links_.insert(member.name);
    }
    return member;
  }

 private:
  std::set<std::string> seen_;
  std::set<std::string> links_;
};

struct ArchiveFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using Reader = std::unique_ptr<archive, ArchiveFree>;

std::string reader_error(archive* reader) {
  const char* text = archive_error_string(reader);
  return text ? text : "unreadable";
}

// Calls `each` with every member in order, once it has passed the rules; `each` may read its contents.
base::Result<void> walk(const fs::path& path,
                        const std::function<base::Result<void>(const Member&, archive*)>& each) {
  Reader reader(archive_read_new());
  if (!reader) return base::fail("the archive reader cannot be made");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return base::fail("the archive cannot be opened: " + reader_error(reader.get()));
  MemberRules rules;
  std::size_t members = 0;
  while (true) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // A warning is a header read only in part (an unknown pax record, a name that doesn't convert).
    if (status != ARCHIVE_OK)
      return base::fail("the archive holds a damaged header: " + reader_error(reader.get()));
    if (++members > max_members) return base::fail("the archive holds too many members");
    auto member = KIROVA_TRY(rules.check(entry));
    KIROVA_TRY(each(member, reader.get()));
  }
  if (members == 0) return base::fail("the archive is empty");
  return {};
}

// Reads a member's contents to their end, handing each piece to `write`.
base::Result<void> read_contents(archive* reader, std::int64_t& budget,
                                 const std::function<base::Result<void>(const char*, std::size_t)>& write) {
  char buffer[64 * 1024];
  // Contents come from the archive's own bytes: what the reader makes up (holes of a sparse map that
  // no header called sparse) would let a few kilobytes unpack to gigabytes.
  const la_int64_t start = archive_filter_bytes(reader, 0);
  la_int64_t given = 0;
  while (true) {
    const la_ssize_t got = archive_read_data(reader, buffer, sizeof buffer);
    if (got == 0) return {};
    if (got < 0) return base::fail("the archive is cut short or damaged: " + reader_error(reader));
    given += got;
    if (given > archive_filter_bytes(reader, 0) - start + la_int64_t{sizeof buffer})
      return base::fail("a member's contents are longer than the archive holds");
    budget -= got;
    if (budget < 0) return base::fail("the archive unpacks to more than it may");
    KIROVA_TRY(write(buffer, static_cast<std::size_t>(got)));
  }
}

base::Result<void> write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return base::fail(base::errno_error(errno));
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

// The folder that holds `name` inside `root`, opened piece by piece without following links and made
// where missing (tar makes an archive's folders before their members, but need not).
base::Result<base::UniqueFd> open_parent(int root, const std::string& name) {
  auto names = pieces(name);
  names.pop_back();
  base::UniqueFd folder(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!folder) return base::fail(base::errno_error(errno));
  for (const auto& piece : names) {
    if (::mkdirat(folder.get(), piece.c_str(), 0755) != 0 && errno != EEXIST)
      return base::fail(base::errno_error(errno).context(piece));
    base::UniqueFd next(
        ::openat(folder.get(), piece.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return base::fail(base::errno_error(errno).context(piece));
    folder = std::move(next);
  }
  return folder;
}

std::string last_piece(const std::string& name) {
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

base::Result<void> unpack_member(int root, const Member& member, archive* reader, std::int64_t& budget) {
  if (member.name.empty()) return {};  // the folder itself
  auto parent = KIROVA_TRY(open_parent(root, member.name));
  const auto leaf = last_piece(member.name);
  switch (member.kind) {
    case Kind::folder:
      // A folder may come after members inside it; it is only ever made, never replaced.
      if (::mkdirat(parent.get(), leaf.c_str(), member.permissions | S_IRWXU) != 0 && errno != EEXIST)
        return base::fail(base::errno_error(errno));
      return {};
    case Kind::link:
      if (::symlinkat(member.link.c_str(), parent.get(), leaf.c_str()) != 0)
        return base::fail(base::errno_error(errno));
      return {};
    case Kind::file: {
      // The owner may always write what it owns; the umask takes what the user withholds from others.
      base::UniqueFd file(::openat(parent.get(), leaf.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   member.permissions | S_IRUSR | S_IWUSR));
      if (!file) return base::fail(base::errno_error(errno));
      KIROVA_TRY(read_contents(reader, budget, [&](const char* data, std::size_t size) {
        return write_all(file.get(), data, size);
      }));
      if (::close(file.release()) != 0) return base::fail(base::errno_error(errno));
      return {};
    }
  }
  return {};
}

}  // namespace

base::Result<void> check_archive(const std::filesystem::path& archive) {
  return walk(archive, [](const Member&, struct archive*) { return base::Result<void>{}; });
}

base::Result<void> unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& folder) {
  base::UniqueFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return base::fail(base::errno_error(errno).context(folder.string()));
  std::int64_t budget = max_unpacked;
  return walk(archive, [&](const Member& member, struct archive* reader) {
    return base::with_context(unpack_member(root.get(), member, reader, budget), member.name);
  });
}

}  // namespace kirova::app
