// What the connection tests share: temporary folders and running a peer program (python3 and the like)
// to read back what the code under test wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/async.h"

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

// Spins the loop until `done`, with a generous limit, for work on real processes and threads.
void wait_for(const std::function<bool()>& done);

// Runs a task to its end on the loop and gives its value.
template <class T>
T finish(QCoro::Task<T> task) {
  std::optional<T> value;
  auto collect = [](QCoro::Task<T> task, std::optional<T>* value) -> QCoro::Task<> {
    *value = co_await task;
  };
  auto running = collect(std::move(task), &value);
  wait_for([&] { return value.has_value(); });
  settle();  // lets what the task left behind (a run's time limit, say) see its end
  EXPECT_TRUE(value.has_value()) << "the task did not finish";
  return value ? std::move(*value) : T{};
}

inline void finish(QCoro::Task<> task) {
  bool done = false;
  auto collect = [](QCoro::Task<> task, bool* done) -> QCoro::Task<> {
    co_await task;
    *done = true;
  };
  auto running = collect(std::move(task), &done);
  wait_for([&] { return done; });
  settle();
  EXPECT_TRUE(done) << "the task did not finish";
}

void write_text(const std::filesystem::path& path, const std::string& bytes);
std::string read_text(const std::filesystem::path& path);

}  // namespace kirova::models::connections::testing
