// The in-process mutation driver linked into every fuzz target: replays a corpus, or mutates it (bytes,
// dictionary tokens, splices of two entries) for a fixed number of executions from a fixed seed. Where the
// code under test is built with -fsanitize-coverage=trace-pc, inputs that reach new code join the corpus.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <time.h>

#include "fuzz_target.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Coverage: the code under test calls the hook at every basic block; each new caller address sets a bit.
constexpr std::size_t kCoverageBits = 1 << 20;
std::array<std::uint8_t, kCoverageBits / 8> g_seen{};
std::size_t g_new_edges = 0;

// The input being run, kept in a file mapped into memory: whatever ends the process (a sanitizer's report,
// a signal, an exit), the file then holds the input that did it. Removed when a run ends cleanly.
class CrashFile {
 public:
  bool open(const std::string& path) {
    path_ = path;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd_ >= 0;
  }
  ~CrashFile() {
    if (map_) ::munmap(map_, capacity_);
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(path_.c_str());
    }
  }
  void hold(const std::uint8_t* data, std::size_t size) {
    if (fd_ < 0) return;
    if (size > capacity_) {
      if (map_) ::munmap(map_, capacity_);
      capacity_ = std::max<std::size_t>(size, 1 << 16);
      if (::ftruncate(fd_, static_cast<off_t>(capacity_)) != 0) return;
      void* map = ::mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
      map_ = map == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(map);
      if (!map_) capacity_ = 0;
    }
    if (!map_ || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) return;
    if (size > 0) std::memcpy(map_, data, size);
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::uint8_t* map_ = nullptr;
  std::size_t capacity_ = 0;
};

CrashFile g_crash_file;

struct Options {
  bool replay = false;
  std::uint64_t runs = 1000;
  bool runs_given = false;
  double max_cpu_seconds = 0;  // 0: no limit
  std::uint64_t seed = 1;
  std::size_t max_len = 4096;
  std::string dict;
  std::string out;      // where inputs that reach new code are written
  std::string slowest;  // where the slowest input is written at the end
  std::string crash;    // where the input being run is kept
  std::vector<std::string> corpus_dirs;
};

std::string_view value_of(std::string_view arg, std::string_view name) {
  if (!arg.starts_with(name) || arg.size() <= name.size() || arg[name.size()] != '=') return {};
  return arg.substr(name.size() + 1);
}

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--replay") {
      options.replay = true;
    } else if (auto v = value_of(arg, "--runs"); !v.empty()) {
      options.runs = std::strtoull(std::string(v).c_str(), nullptr, 10);
      options.runs_given = true;
    } else if (auto v = value_of(arg, "--max-time"); !v.empty()) {
      options.max_cpu_seconds = std::strtod(std::string(v).c_str(), nullptr);
    } else if (auto v = value_of(arg, "--seed"); !v.empty()) {
      options.seed = std::strtoull(std::string(v).c_str(), nullptr, 10);
    } else if (auto v = value_of(arg, "--max-len"); !v.empty()) {
      options.max_len = std::strtoull(std::string(v).c_str(), nullptr, 10);
    } else if (auto v = value_of(arg, "--dict"); !v.empty()) {
      options.dict = v;
    } else if (auto v = value_of(arg, "--slowest"); !v.empty()) {
      options.slowest = v;
    } else if (auto v = value_of(arg, "--out"); !v.empty()) {
      options.out = v;
    } else if (auto v = value_of(arg, "--crash"); !v.empty()) {
      options.crash = v;
    } else if (arg.starts_with("--")) {
      std::fprintf(stderr, "fuzz: unknown option %s\n", argv[i]);
      return false;
    } else {
      options.corpus_dirs.emplace_back(arg);
    }
  }
  return true;
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Entries (files, or every file under a folder) in name order, so a run is the same on every machine.
std::vector<Bytes> load_corpus(const std::vector<std::string>& dirs) {
  std::vector<std::filesystem::path> files;
  for (const auto& dir : dirs) {
    std::error_code error;
    if (std::filesystem::is_regular_file(dir, error)) {
      files.emplace_back(dir);
      continue;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<Bytes> corpus;
  for (const auto& file : files) corpus.push_back(read_file(file));
  return corpus;
}

// A dictionary in the usual form: one "token" a line, with \xNN, \" and \\ escapes; # starts a comment.
std::vector<Bytes> load_dictionary(const std::string& path) {
  std::vector<Bytes> tokens;
  if (path.empty()) return tokens;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    auto open = line.find('"');
    auto close = line.rfind('"');
    if (line.starts_with("#") || open == std::string::npos || close <= open) continue;
    Bytes token;
    for (std::size_t i = open + 1; i < close; ++i) {
      if (line[i] == '\\' && i + 1 < close) {
        char next = line[i + 1];
        if (next == 'x' && i + 3 < close) {
          token.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i + 2, 2), nullptr, 16)));
          i += 3;
        } else {
          token.push_back(static_cast<std::uint8_t>(next));
          ++i;
        }
      } else {
        token.push_back(static_cast<std::uint8_t>(line[i]));
      }
    }
    if (!token.empty()) tokens.push_back(std::move(token));
  }
  return tokens;
}

class Mutator {
 public:
  Mutator(std::uint64_t seed, const std::vector<Bytes>& dictionary, std::size_t max_len)
      : random_(seed), dictionary_(dictionary), max_len_(max_len) {}

  Bytes mutate(const std::vector<Bytes>& corpus) {
    Bytes input = corpus.empty() ? Bytes{} : corpus[below(corpus.size())];
    std::size_t steps = 1 + below(4);
    for (std::size_t i = 0; i < steps; ++i) step(input, corpus);
    if (input.size() > max_len_) input.resize(max_len_);
    return input;
  }

 private:
  std::size_t below(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }

  Bytes some_bytes() {
    if (!dictionary_.empty() && below(3) != 0) return dictionary_[below(dictionary_.size())];
    static const char* const kInteresting[] = {"0",
                                               "-1",
                                               "255",
                                               "65536",
                                               "2147483647",
                                               "-2147483648",
                                               "4294967296",
                                               "9223372036854775807",
                                               "18446744073709551615",
                                               "1e308",
                                               "-0",
                                               "NaN",
                                               "\xc3\xa9",
                                               "\xef\xbf\xbf",
                                               "\xf0\x9f\x98\x80"};
    std::string_view text = kInteresting[below(std::size(kInteresting))];
    return Bytes(text.begin(), text.end());
  }

  void step(Bytes& input, const std::vector<Bytes>& corpus) {
    std::size_t at = below(input.size() + 1);
    switch (below(9)) {
      case 0:  // flip a bit
        if (!input.empty()) input[below(input.size())] ^= static_cast<std::uint8_t>(1u << below(8));
        break;
      case 1:  // a random byte
        if (!input.empty()) input[below(input.size())] = static_cast<std::uint8_t>(below(256));
        break;
      case 2:  // insert a random byte
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(below(256)));
        break;
      case 3: {  // erase a range
        std::size_t length = std::min(input.size() - std::min(at, input.size()), 1 + below(16));
        input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                    input.begin() + static_cast<std::ptrdiff_t>(at + length));
        break;
      }
      case 4: {  // repeat a range, to make things long or deep
        if (input.empty()) break;
        std::size_t from = below(input.size());
        std::size_t length = 1 + below(std::min<std::size_t>(input.size() - from, 64));
        Bytes piece(input.begin() + static_cast<std::ptrdiff_t>(from),
                    input.begin() + static_cast<std::ptrdiff_t>(from + length));
        std::size_t times = 1 + below(below(2) ? 4 : 256);
        for (std::size_t t = 0; t < times && input.size() < max_len_; ++t)
          input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
        break;
      }
      case 5: {  // insert a token
        Bytes token = some_bytes();
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), token.begin(), token.end());
        break;
      }
      case 6: {  // overwrite with a token
        Bytes token = some_bytes();
        for (std::size_t i = 0; i < token.size() && at + i < input.size(); ++i) input[at + i] = token[i];
        break;
      }
      case 7: {  // splice: this entry's head with another's tail
        if (corpus.empty()) break;
        const Bytes& other = corpus[below(corpus.size())];
        std::size_t from = below(other.size() + 1);
        input.resize(at);
        input.insert(input.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
        break;
      }
      default: {  // swap two bytes
        if (input.size() < 2) break;
        std::swap(input[below(input.size())], input[below(input.size())]);
        break;
      }
    }
  }

  std::mt19937_64 random_;
  const std::vector<Bytes>& dictionary_;
  std::size_t max_len_;
};

void run_one(const Bytes& input) {
  g_crash_file.hold(input.data(), input.size());
  fuzz_one(input.data(), input.size());
}

// Named by seed and execution, so rounds with new seeds into one folder don't overwrite each other's inputs.
void write_to_out(const std::string& out, const Bytes& input, std::uint64_t seed, std::uint64_t number) {
  if (out.empty()) return;
  std::filesystem::create_directories(out);
  std::ofstream file(
      std::filesystem::path(out) / ("new-" + std::to_string(seed) + "-" + std::to_string(number)),
      std::ios::binary);
  file.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
}

// CPU time of the whole process (every thread), so a niced run that gets little of the machine still
// fuzzes for the time asked.
double cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// SIGINT or SIGTERM (a timeout, ^C) ends a mutation run after the input being run, with the final line.
volatile std::sig_atomic_t g_stop = 0;
void ask_to_stop(int) { g_stop = 1; }

}  // namespace

// Not sanitized: the load-time pickers of functions with CPU-specific clones are instrumented too and run
// while the program is being relocated, before the sanitizers' shadow memory exists.
extern "C" __attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  std::size_t bit = (pc ^ (pc >> 20)) % kCoverageBits;
  std::uint8_t mask = static_cast<std::uint8_t>(1u << (bit % 8));
  if (!(g_seen[bit / 8] & mask)) {
    g_seen[bit / 8] |= mask;
    ++g_new_edges;
  }
}

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options) || options.corpus_dirs.empty()) {
    std::fprintf(stderr,
                 "usage: %s [--replay] [--runs=N] [--seed=N] [--max-len=N] [--dict=FILE] [--out=DIR] "
                 "[--max-time=CPU-SECONDS] [--crash=FILE] [--slowest=FILE] CORPUS...\n",
                 argv[0]);
    return 2;
  }
  if (!options.crash.empty() && !g_crash_file.open(options.crash)) {
    std::fprintf(stderr, "fuzz: can't write %s\n", options.crash.c_str());
    return 2;
  }

  std::vector<Bytes> corpus = load_corpus(options.corpus_dirs);
  if (corpus.empty()) {
    std::fprintf(stderr, "fuzz: no corpus entries in the folders given\n");
    return 2;
  }
  auto slowest = std::chrono::steady_clock::duration::zero();
  Bytes slowest_input;
  auto timed = [&](const Bytes& input) {
    auto start = std::chrono::steady_clock::now();
    run_one(input);
    auto took = std::chrono::steady_clock::now() - start;
    if (took > slowest) {
      slowest = took;
      if (!options.slowest.empty()) slowest_input = input;
    }
  };
  auto write_slowest = [&] {
    if (options.slowest.empty()) return;
    std::ofstream file(options.slowest, std::ios::binary);
    file.write(reinterpret_cast<const char*>(slowest_input.data()),
               static_cast<std::streamsize>(slowest_input.size()));
  };
  for (const auto& entry : corpus) timed(entry);
  if (options.replay) {
    write_slowest();
    std::printf("fuzz: replayed %zu inputs, slowest %.3f s\n", corpus.size(),
                std::chrono::duration<double>(slowest).count());
    return 0;
  }
  std::vector<Bytes> dictionary = load_dictionary(options.dict);
  Mutator mutator(options.seed, dictionary, options.max_len);
  std::size_t seeds = corpus.size();
  std::uint64_t runs = options.runs;
  if (options.max_cpu_seconds > 0 && !options.runs_given) runs = UINT64_MAX;
  std::signal(SIGINT, ask_to_stop);
  std::signal(SIGTERM, ask_to_stop);
  std::uint64_t executions = 0;
  // A line a CPU minute, so a run killed before its last line still shows how far it got.
  double next_pulse = cpu_seconds() + 60;
  for (; executions < runs && !g_stop; ++executions) {
    double now = cpu_seconds();
    if (options.max_cpu_seconds > 0 && now >= options.max_cpu_seconds) break;
    if (now >= next_pulse) {
      std::printf("fuzz: so far %llu executions, %.1f CPU seconds, corpus %zu inputs\n",
                  static_cast<unsigned long long>(executions), now, corpus.size());
      std::fflush(stdout);
      next_pulse = now + 60;
    }
    Bytes input = mutator.mutate(corpus);
    std::size_t before = g_new_edges;
    timed(input);
    if (g_new_edges > before) {
      write_to_out(options.out, input, options.seed, executions);
      corpus.push_back(std::move(input));
    }
  }
  write_slowest();
  std::printf(
      "fuzz: %llu executions from seed %llu, %zu seeds, %zu inputs reached new code (%zu blocks), "
      "slowest %.3f s\n",
      static_cast<unsigned long long>(executions), static_cast<unsigned long long>(options.seed), seeds,
      corpus.size() - seeds, g_new_edges, std::chrono::duration<double>(slowest).count());
  std::printf("fuzz: done: %llu executions, %.1f CPU seconds, corpus %zu inputs\n",
              static_cast<unsigned long long>(executions), cpu_seconds(), corpus.size());
  // Written now: the leak check at exit can take long on a busy machine, and a run killed there keeps them.
  std::fflush(stdout);
  return 0;
}
