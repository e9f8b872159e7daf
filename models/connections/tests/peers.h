// What the connection tests share: temporary folders and running a peer program (python3 and the like)
// to read back what the code under test wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kirova::models::connections::testing {

// A fresh folder under the temporary folder, removed with everything in it when the value goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct PeerRun {
  int status = -1;     // the exit code, -1 when it did not run to an exit
  std::string output;  // standard output and standard error together
};

// Runs `program` with `arguments` (no shell) and collects what it writes.
PeerRun run_peer(const std::string& program, const std::vector<std::string>& arguments);
bool have_program(const std::string& name);

void write_text(const std::filesystem::path& path, const std::string& bytes);
std::string read_text(const std::filesystem::path& path);

}  // namespace kirova::models::connections::testing
