// wpt-reftest: draws both pages of each reftest pair of a web-platform-tests folder with the renderer at
// 800×600, judges them by the suite's rule, and checks the outcome against a list of pairs expected to fail.
//   wpt-reftest SUITE --fonts DIR [--fonts DIR…] [--expected FILE] [--only TEXT] [--jobs N]
//               [--pictures DIR] [--write-failures FILE]
// Pairs that headless Chromium fails too (SUITE/CHROMIUM_FAILS.tsv) are drawn and counted but not judged.
// Exits 1 when a pair off the list fails or a listed one passes.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "htmldraw/encode/png.h"
#include "htmldraw/page/page.h"
#include "judge.h"
#include "suite_page.h"

namespace {

namespace fs = std::filesystem;

// Goes to standard error, with exit status 2, when parse_options returns nothing.
constexpr const char* kUsage =
    "usage: wpt-reftest SUITE --fonts DIR [--fonts DIR...] [--expected FILE] [--only TEXT] [--jobs N]\n"
    "                   [--pictures DIR] [--write-failures FILE]\n";

// What the command line asks for. The suite folder is the one required part; without --expected no
// pair counts as a surprise, so the run then exits 0 however many pairs fail.
struct Options {
  fs::path suite;
  std::vector<fs::path> fonts;
  std::optional<fs::path> expected, pictures, write_failures;
  std::string only;
  // hardware_concurrency may return 0 when the count is unknown; the lower bound of 1 keeps at
  // least one worker to draw the pairs.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
};

// One row of MANIFEST.tsv. `test` and `ref` are paths under the suite folder, and `folder` is the
// name its results are added up under.
struct Pair {
  std::string test, ref, folder;
  bool match = true;
  std::optional<wpt::Fuzzy> fuzzy;
  bool chromium_fails = false;
};

struct Outcome {
  bool passed = false;
  std::string detail;  // why it failed
};

// The rows of a tab-separated file, blank lines and '#' lines left out. A file that doesn't open
// gives no rows, the same as an empty one. An empty field in the middle is kept, but one after a
// last tab is not: "a\t\tb" gives three fields and "a\tb\t" two, so callers check the size before
// they index.
std::vector<std::vector<std::string>> read_tsv(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.starts_with('#')) continue;
    std::vector<std::string> fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    rows.push_back(std::move(fields));
  }
  return rows;
}

// A flag that comes last, without its value, fails its own branch and ends at the final else, as
// do an unknown flag and a second folder; each gives nothing. --jobs goes through atoi, so 0, a
// negative number or a word ends up as 1.
std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--fonts" && has_value)
      options.fonts.emplace_back(argv[++i]);
    else if (arg == "--expected" && has_value)
      options.expected = argv[++i];
    else if (arg == "--pictures" && has_value)
      options.pictures = argv[++i];
    else if (arg == "--write-failures" && has_value)
      options.write_failures = argv[++i];
    else if (arg == "--only" && has_value)
      options.only = argv[++i];
    else if (arg == "--jobs" && has_value)
      options.jobs = std::max(1, std::atoi(argv[++i]));
    else if (!arg.starts_with("--") && options.suite.empty())
      options.suite = arg;
    else
      return std::nullopt;
  }
  if (options.suite.empty()) return std::nullopt;
  return options;
}

std::optional<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Ahem from the suite, then every font file in the given folders.
std::vector<std::string> font_bytes(const Options& options) {
  std::vector<fs::path> files{options.suite / "fonts" / "Ahem.ttf"};
  for (const auto& dir : options.fonts) {
    std::vector<fs::path> found;
    // With an error code, a folder that doesn't open gives an empty walk instead of an exception.
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec))
      if (entry.is_regular_file() || entry.is_symlink()) found.push_back(entry.path());
    // A directory walk has no fixed order. Sorting gives each run and each worker's collection the
    // fonts in the same order.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  std::vector<std::string> out;
  // A file that can't be read is passed over, so a dangling link among the fonts doesn't stop the
  // run.
  for (const auto& file : files)
    if (auto bytes = read_bytes(file)) out.push_back(std::move(*bytes));
  return out;
}

// Draws one page in three steps: load, prepare, render. The first that fails hands its message up
// to judge, which puts it in the outcome's detail.
std::expected<htmldraw::paint::Picture, std::string> draw(const fs::path& path,
                                                          const htmldraw::text::FontCollection& fonts) {
  auto page = wpt::load_suite_page(path);
  if (!page) return std::unexpected(page.error());
  auto prepared = htmldraw::prepare_page(page->html);
  if (!prepared) return std::unexpected(prepared.error());
  htmldraw::Viewport viewport;
  viewport.width = 800;
  viewport.height = 600;
  // The setup points into `page`, so `page` has to stay alive until render returns.
  htmldraw::RenderSetup setup{fonts, viewport, &page->pictures};
  return htmldraw::render(*prepared, setup);
}

// Saves a picture for a person to look at. One that doesn't encode is skipped without a word, as
// the verdict is already reached by then.
void write_png(const htmldraw::paint::Picture& picture, const fs::path& path) {
  auto png = htmldraw::encode::encode_png(picture.rgba, picture.width, picture.height);
  if (!png) return;
  // Test paths carry their own subfolders, which the pictures folder needn't have yet.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

// Runs on the worker threads: `pair` and `options` are shared and only read, while `fonts` belongs
// to the calling thread. A page that can't be drawn fails the pair before any comparison, so a
// mismatch pair doesn't pass merely because one side gave an error.
Outcome judge(const Pair& pair, const Options& options, const htmldraw::text::FontCollection& fonts) {
  auto test = draw(options.suite / pair.test, fonts);
  if (!test) return {false, "test page: " + test.error()};
  auto ref = draw(options.suite / pair.ref, fonts);
  if (!ref) return {false, "reference page: " + ref.error()};
  const auto difference = wpt::compare(*test, *ref);
  Outcome outcome{wpt::passes(difference, pair.match, pair.fuzzy), ""};
  if (!outcome.passed) {
    outcome.detail =
        pair.match ? fmt::format("{} pixels differ, by up to {}", difference.pixels, difference.max_channel)
                   : "the pages are identical";
    if (options.pictures) {
      // The suffix is added to the whole file name: "css/a.html" gives "css/a.html.test.png" and
      // "css/a.html.ref.png".
      const fs::path base = *options.pictures / pair.test;
      write_png(*test, base.string() + ".test.png");
      write_png(*ref, base.string() + ".ref.png");
    }
  }
  return outcome;
}

}  // namespace

// Reads the lists, draws and judges the pairs on threads, then reports on one thread. Exit status
// 2 means bad arguments or no pairs, 1 that the outcome departs from the expected list, 0 anything
// else.
int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  // Keyed by the test alone, so a test listed here takes all of its pairs out of the judging,
  // whatever their references.
  std::set<std::string> chromium_fails;
  for (const auto& row : read_tsv(options->suite / "CHROMIUM_FAILS.tsv"))
    if (!row.empty() && row[0] != "test") chromium_fails.insert(row[0]);
  std::vector<Pair> pairs;
  for (const auto& row : read_tsv(options->suite / "MANIFEST.tsv")) {
    // The columns are test, reference, kind, fuzzy ranges and folder. The heading row and rows
    // with fewer than five fields are passed over.
    if (row.size() < 5 || row[0] == "test") continue;
    if (!options->only.empty() && row[0].find(options->only) == std::string::npos) continue;
    // The values follow the order of Pair's fields, not of the columns: the folder, column 4,
    // comes third. Any kind but "mismatch" is taken as a match.
    pairs.push_back({row[0], row[1], row[4], row[2] != "mismatch", wpt::parse_fuzzy(row[3]),
                     chromium_fails.contains(row[0])});
  }
  // Reached when the manifest doesn't open and also when --only selects nothing, so a mistyped
  // filter isn't reported as success.
  if (pairs.empty()) {
    std::cerr << "wpt-reftest: no pairs in " << (options->suite / "MANIFEST.tsv").string() << "\n";
    return 2;
  }
  // A test may have a pair for each of its references, so a pair is its test and reference.
  const auto key = [](const Pair& pair) { return pair.test + "\t" + pair.ref; };
  std::map<std::string, std::string> expected;  // pair → reason
  if (options->expected) {
    for (const auto& row : read_tsv(*options->expected))
      if (row.size() >= 2) expected[row[0] + "\t" + row[1]] = row.size() > 2 ? row[2] : "";
  }

  // The files are read once, before the threads start; each worker then copies the bytes into its
  // own collection.
  const auto fonts_bytes = font_bytes(*options);
  // Sized before the threads start and not resized after. Each worker writes just the slots whose
  // index it claimed, so no lock is needed, and the report comes out in manifest order whichever
  // pair finishes first.
  std::vector<Outcome> outcomes(pairs.size());
  std::atomic<std::size_t> next = 0;
  std::vector<std::thread> workers;
  // No more threads than pairs: 16 jobs for 3 pairs start 3 workers.
  for (unsigned j = 0; j < std::min<std::size_t>(options->jobs, pairs.size()); ++j) {
    workers.emplace_back([&] {
      // A collection of its own on each thread: drawing fills its caches.
      htmldraw::text::FontCollection fonts;
      for (const auto& bytes : fonts_bytes)
        (void)fonts.add(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
      // `next++` hands each index to one worker. With 3 pairs the workers claim 0, 1 and 2 between
      // them, and each stops at the first number it gets from 3 up.
      for (std::size_t i; (i = next++) < pairs.size();) outcomes[i] = judge(pairs[i], *options, fonts);
    });
  }
  // The outcomes may be read only after every worker is done.
  for (auto& worker : workers) worker.join();

  struct Tally {
    int passed = 0, judged = 0;
  };
  std::map<std::string, Tally> folders;
  // `all` leaves out the pairs Chromium fails; `everything` counts them too, which is why it is
  // raised before the `continue` below.
  Tally all, everything;
  int surprises = 0;
  std::vector<std::string> failures;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& pair = pairs[i];
    const auto& outcome = outcomes[i];
    ++everything.judged;
    everything.passed += outcome.passed;
    if (pair.chromium_fails) continue;
    auto& folder = folders[pair.folder];
    ++folder.judged, ++all.judged;
    folder.passed += outcome.passed, all.passed += outcome.passed;
    if (!outcome.passed) failures.push_back(key(pair));
    // Without a list there is nothing to be surprised by, but the tallies and `failures` are
    // already filled in above.
    if (!options->expected) continue;
    const bool listed = expected.contains(key(pair));
    if (!outcome.passed && !listed) {
      ++surprises;
      std::cout << "FAIL " << pair.test << " (" << outcome.detail << "), not on the expected list\n";
    } else if (outcome.passed && listed) {
      ++surprises;
      std::cout << "PASS " << pair.test << ", listed as failing (" << expected[key(pair)]
                << "): take it off the list\n";
    }
  }
  // The test for zero matters when Chromium fails every selected pair: `all.judged` is then 0.
  const auto percent = [](const Tally& t) { return t.judged ? 100.0 * t.passed / t.judged : 0.0; };
  std::cout << "\nof the pairs Chromium passes, per folder:\n";
  for (const auto& [name, tally] : folders)
    std::cout << fmt::format("  {:<36} {:>3}/{:<3} {:5.1f} %\n", name, tally.passed, tally.judged,
                             percent(tally));
  std::cout << fmt::format("all that Chromium passes: {}/{} ({:.1f} %); every pair: {}/{} ({:.1f} %)\n",
                           all.passed, all.judged, percent(all), everything.passed, everything.judged,
                           percent(everything));
  // Written in the form --expected reads: test, reference, reason. A pair already listed keeps its
  // reason; a new one gets an empty one, which reads back as a two-field row. With --only, just
  // the selected pairs' failures are written.
  if (options->write_failures) {
    std::ofstream out(*options->write_failures);
    for (const auto& pair : failures)
      out << pair << "\t" << (expected.contains(pair) ? expected[pair] : "") << "\n";
  }
  if (surprises) std::cout << surprises << " pairs not as the expected list says\n";
  return surprises ? 1 : 0;
}
