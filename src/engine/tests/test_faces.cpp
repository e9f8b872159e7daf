// Writes the tiny face and links the shipped folders into a temporary faces folder.
#include "test_faces.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>

namespace kirova::engine::testing {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

TestFaces::TestFaces() {
  std::string pattern = (fs::temp_directory_path() / "kirova-cast-XXXXXX").string();
  dir_ = ::mkdtemp(pattern.data());
  const fs::path shipped = fs::path(KIROVA_SOURCE_DIR) / "faces";
  for (const char* name : {"fonts", "kit", "agents"})
    fs::create_directory_symlink(shipped / name, dir_ / name);
  write(dir_ / "tiny" / "face.toml",
        "name = \"Tiny\"\ndescription = \"One value and a count.\"\ndata = []\n\n"
        "[[styles]]\nid = \"main\"\nname = \"Main\"\n\n[[styles]]\nid = \"dark\"\nname = \"Dark\"\n");
  const char* page =
      "<html><body style=\"margin:0;background:{}\"><p style=\"font-family:Inter;font-size:40px;color:#fff\">"
      "{{{{ data.n }}}} / {{{{ sessions | length }}}} {{% for i in images %}}<img src=\"{{{{ i }}}}\">{{% "
      "endfor %}}"
      "</p></body></html>";
  write(dir_ / "tiny" / "main.html", fmt::format(fmt::runtime(page), "#123"));
  write(dir_ / "tiny" / "dark.html", fmt::format(fmt::runtime(page), "#000"));
  fs::create_directories(home());
}

TestFaces::~TestFaces() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void TestFaces::add_session() const {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &parts);
  write(home() / ".claude/projects/-home-u-shop/a.jsonl",
        fmt::format(
            R"({{"type":"user","cwd":"/home/u/shop","timestamp":"{}","message":{{"content":"fix it"}}}})"
            "\n",
            stamp));
}

}  // namespace kirova::engine::testing
