// Fuzz target: an update archive (the tar inside the gzip) checked and installed into a sandbox. Whatever
// the archive holds, nothing outside the new version's folder may change but the `current` link, the
// folder may hold only files, folders and links that stay inside it, and a refused archive leaves no
// folder behind.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

#include "fuzz_target.h"
#include "updates/installation.h"
#include "updates/version.h"

namespace {

namespace fs = std::filesystem;
using kirova::app::Installation;
using kirova::app::Version;

// Each input becomes the body of a gzip file that the installer is run on, in a small installation
// tree built once per process and put back after each run. The tree is recorded before and after
// the install, and the two records must be equal. After that the `current` link has to agree with
// the result the installer gave, and an installed folder is walked entry by entry. A broken rule
// ends the process through the abort here, so the fuzzer sees it as a crash.
[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "update archive: %s\n", what.c_str());
  std::abort();
}

// The whole input goes through one deflate call: deflateBound gives room enough for it, so
// anything but Z_STREAM_END is a fault. Compressing here lets inputs be plain tar bytes, not a
// gzip stream whose checksum nearly any change would break.
std::string gzip(const std::uint8_t* data, std::size_t size) {
  z_stream stream{};
  // Window bits of 31 are 15, the largest window, plus 16, which asks zlib for a gzip header and
  // trailer.
  if (deflateInit2(&stream, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) fault("zlib");
  std::string out(deflateBound(&stream, size), '\0');
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) fault("zlib");
  // The bound is usually larger than the result; its unused zero bytes would otherwise follow the
  // gzip trailer into the file.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Every entry below `folder` but those under the skipped paths, with what identifies its state.
std::map<std::string, std::string> snapshot(const fs::path& folder, const std::vector<fs::path>& skipped) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const auto& path = it->path();
    bool skip = false;
    for (const auto& s : skipped) skip = skip || path == s;
    if (skip) {
      // Without this the walk would still go down into a skipped folder, whose contents are free
      // to change.
      it.disable_recursion_pending();
      continue;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) fault("lstat " + path.string());
    // A folder's own times follow its entries, which are compared themselves.
    std::string state = std::to_string(info.st_mode);
    // A regular file of mode 0644 and 15 bytes gives "33188 15 " and its time, so a rewrite of the
    // same length still shows through the time.
    if (!S_ISDIR(info.st_mode)) {
      state += " " + std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
               std::to_string(info.st_mtim.tv_nsec);
    }
    if (S_ISLNK(info.st_mode)) state += " -> " + fs::read_symlink(path).string();
    entries[path.string()] = state;
  }
  return entries;
}

// The installed folder holds only files, folders and links whose targets stay inside it.
void check_installed(const fs::path& folder) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    struct stat info {};
    // lstat looks at the link itself. With stat, a link to a regular file would pass as a file and
    // its target would go unchecked.
    if (::lstat(it->path().c_str(), &info) != 0) fault("lstat");
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
      if (info.st_mode & (S_ISUID | S_ISGID | S_ISVTX))
        fault("a set-id or sticky bit: " + it->path().string());
      continue;
    }
    if (!S_ISLNK(info.st_mode)) fault("a special file was installed: " + it->path().string());
    const auto target = fs::read_symlink(it->path());
    if (target.is_absolute()) fault("an absolute link was installed: " + it->path().string());
    // Resolved by text alone, so the target needn't exist. From the folder's bin, a link to
    // ../lib/x comes out as lib/x and passes, while ../../x comes out as ../x and fails.
    const auto resolved = (it->path().parent_path() / target).lexically_normal();
    const auto relative = resolved.lexically_relative(folder.lexically_normal());
    if (relative.empty() || *relative.begin() == "..")
      fault("a link out of the folder was installed: " + it->path().string() + " -> " + target.string());
  }
}

struct Sandbox {
  fs::path top;
  fs::path root;     // the installation
  fs::path archive;  // where each input is written, gzipped

  Sandbox() {
    // mkdtemp writes the chosen name over the X's in the string's own buffer, so `pattern` is the
    // real path afterwards.
    std::string pattern = (fs::temp_directory_path() / "fuzz-update-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) fault("mkdtemp");
    top = pattern;
    root = top / "install";
    fs::create_directories(root / "versions" / "1.0.0" / "bin");
    std::ofstream(root / "versions" / "1.0.0" / "bin" / "lumetra") << "running version";
    fs::create_directory_symlink("versions/1.0.0", root / "current");
    // A file beyond the installation but below `top`, so the snapshots notice a write that climbs
    // out of the root.
    fs::create_directories(top / "outside");
    std::ofstream(top / "outside" / "passwd") << "root:x:0:0";
    archive = top / "downloads" / "update.tar.gz";
    fs::create_directories(archive.parent_path());
  }
  ~Sandbox() { fs::remove_all(top); }

  // Back to the running version alone.
  void reset() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root / "versions")) {
      if (entry.path().filename() != "1.0.0") fs::remove_all(entry.path(), error);
    }
    // The link has to go first, since creating one over an existing name throws. Removing it
    // leaves the folder it names alone.
    fs::remove(root / "current", error);
    fs::create_directory_symlink("versions/1.0.0", root / "current");
  }
};

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  static Sandbox sandbox;
  const auto version = *Version::parse("2.0.0");
  const auto folder = sandbox.root / "versions" / "2.0.0";
  {
    // The block closes the stream, so the archive is complete on disk before the first snapshot
    // and the install.
    std::ofstream out(sandbox.archive, std::ios::binary | std::ios::trunc);
    const auto bytes = gzip(data, size);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const std::vector<fs::path> moving = {folder, sandbox.root / "current"};
  const auto before = snapshot(sandbox.top, moving);

  const auto installed = Installation(sandbox.root).install(sandbox.archive, version);

  if (snapshot(sandbox.top, moving) != before) fault("something outside the version folder changed");
  std::error_code error;
  // With an error code, a missing link or a plain file in its place gives an empty path, which
  // fails either comparison below instead of throwing.
  const auto current = fs::read_symlink(sandbox.root / "current", error);
  if (installed) {
    if (current != fs::path("versions/2.0.0")) fault("installed, but current names " + current.string());
    check_installed(folder);
  } else {
    if (current != fs::path("versions/1.0.0")) fault("refused, but current moved to " + current.string());
    if (fs::exists(folder, error)) fault("refused, but the version folder stayed");
    // exists() follows links, so a dangling link under the version's name would look absent above;
    // the listing still finds it.
    for (const auto& entry : fs::directory_iterator(sandbox.root / "versions"))
      if (entry.path().filename() != "1.0.0") fault("refused, but " + entry.path().string() + " stayed");
  }
  sandbox.reset();
  return 0;
}
