// The cases drawn on several threads: the findings, the records, their order and the end of a check
// after a case too slow to draw are those of drawing one case after another.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <fmt/format.h>

#include "check/check.h"
#include "check/tests/check_folder.h"

// librsvg, cairo and glib hand memory between threads through their own atomics, which ThreadSanitizer
// can't see in libraries built without it, so their memset and memcpy on recycled blocks read as races.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:librsvg-2.so.2\n"
         "called_from_lib:libcairo.so.2\n"
         "called_from_lib:libglib-2.0.so.0\n";
}

namespace kirova::check {
namespace {

using testing::CheckFolder;
using Time = std::chrono::steady_clock::time_point;

// Each copy steps by 10 ms a reading, but the copy made for case `slow` (counting from 0) steps past the
// roomy limit of 600 s: the driver makes one copy a case, in case order, before any is drawn.
class SlowCaseClock {
 public:
  explicit SlowCaseClock(int slow) : copies_(std::make_shared<std::atomic<int>>(-1)), slow_(slow) {}
  SlowCaseClock(const SlowCaseClock& other) : copies_(other.copies_), slow_(other.slow_), case_(++*copies_) {}
  SlowCaseClock(SlowCaseClock&&) = default;  // into the std::function: not a case's copy
  SlowCaseClock& operator=(const SlowCaseClock&) = delete;
  Time operator()() {
    return now_ += case_ == slow_ ? std::chrono::seconds(700) : std::chrono::milliseconds(10);
  }

 private:
  std::shared_ptr<std::atomic<int>> copies_;
  int slow_;
  int case_ = -1;
  Time now_;
};

struct Outcome {
  std::vector<Finding> findings;
  std::vector<CaseRecord> records;
};

std::string described(const Outcome& outcome) {
  std::string out;
  for (const Finding& f : outcome.findings) out += fmt::format("{} [{}] {}\n", f.rule, f.at, f.message);
  for (const CaseRecord& r : outcome.records) {
    out += fmt::format("{} {} {} {} {}\n", r.style_id, r.situation, r.option ? r.option->second : "-", r.ms,
                       r.jpeg ? r.jpeg->size() : 0);
  }
  return out;
}

class ParallelCheck : public CheckFolder {
 protected:
  // Two styles; an option whose "broken" value fails to render, one whose text overflows its box and
  // one that draws nothing; a field the context doesn't have.
  void make_face() {
    const std::string style =
        "<style>body { margin: 0; background: #101820; color: #fff; font-family: Inter; font-size: 32px }"
        ".at { position: absolute; left: 200px; top: 200px }"
        ".narrow { position: absolute; left: 200px; top: 400px; width: 40px; white-space: nowrap }</style>";
    const std::string body =
        "{% if options.mode == 'broken' %}{{ nothing.at.all() }}{% endif %}"
        "{% if options.mode != 'blank' %}<div class=\"at\">{{ clock }} {{ data.weathr }}</div>{% endif %}"
        "{% if options.mode == 'long' %}<div class=\"narrow\">A line far too long for its box</div>{% endif "
        "%}";
    write(user() / "multi" / "main.html", style + body);
    write(user() / "multi" / "side.html", style + "<p>{{ style }}</p>" + body);
    write(
        user() / "multi" / "face.toml",
        "name = \"Multi\"\ndata = []\n\n"
        "[[styles]]\nid = \"main\"\nname = \"Main\"\n\n"
        "[[styles]]\nid = \"side\"\nname = \"Side\"\ntemplate = \"side.html\"\n\n"
        "[[options]]\nid = \"mode\"\nlabel = \"Mode\"\nkind = \"choice\"\n"
        "choices = [{ id = \"plain\", label = \"Plain\" }, { id = \"broken\", label = \"Broken\" }, "
        "{ id = \"long\", label = \"Long\" }, { id = \"blank\", label = \"Blank\" }]\ndefault = \"plain\"\n");
  }

  Outcome check(unsigned threads, int slow_case) {
    Findings findings;
    Outcome outcome;
    outcome.records =
        run(folders(), "multi", true, findings, SlowCaseClock(slow_case), testing::ROOMY, threads);
    outcome.findings = findings.list();
    return outcome;
  }
};

void expect_same(const Outcome& parallel, const Outcome& one_by_one) {
  EXPECT_EQ(parallel.findings, one_by_one.findings) << described(parallel) << "\n" << described(one_by_one);
  ASSERT_EQ(parallel.records.size(), one_by_one.records.size()) << described(parallel);
  for (std::size_t i = 0; i < parallel.records.size(); ++i) {
    const CaseRecord &a = parallel.records[i], &b = one_by_one.records[i];
    EXPECT_EQ(a.style_id, b.style_id) << i;
    EXPECT_EQ(a.situation, b.situation) << i;
    EXPECT_EQ(a.option, b.option) << i;
    EXPECT_EQ(a.ms, b.ms) << i;
    EXPECT_EQ(a.jpeg, b.jpeg) << i;
  }
}

TEST_F(ParallelCheck, FindsAndRecordsWhatDrawingOneCaseAfterAnotherDoes) {
  make_face();
  const Outcome one_by_one = check(1, -1);
  // (5 situations + 3 values of the option) for each style, less the two that don't render.
  ASSERT_EQ(one_by_one.records.size(), 14u) << described(one_by_one);
  const auto has = [&](std::string_view rule, std::string_view at) {
    return std::any_of(one_by_one.findings.begin(), one_by_one.findings.end(),
                       [&](const Finding& f) { return f.rule == rule && f.at == at; });
  };
  EXPECT_TRUE(has(rule::TEMPLATE, "main \u00b7 mode=broken")) << described(one_by_one);
  EXPECT_TRUE(has(rule::OVERFLOW, "main \u00b7 mode=long")) << described(one_by_one);
  EXPECT_TRUE(has(rule::BLANK, "main \u00b7 mode=blank")) << described(one_by_one);
  EXPECT_TRUE(std::any_of(one_by_one.findings.begin(), one_by_one.findings.end(), [](const Finding& f) {
    return f.rule == rule::UNKNOWN_FIELD;
  })) << described(one_by_one);
  for (int round = 0; round < 2; ++round) expect_same(check(4, -1), one_by_one);
}

TEST_F(ParallelCheck, ACaseTooSlowToDrawEndsTheCheckThereAsItWouldOneByOne) {
  make_face();
  // Case 9 is the second situation of the second style: the cases after it, drawn or not, are dropped.
  const Outcome one_by_one = check(1, 9);
  ASSERT_EQ(one_by_one.records.size(), 8u) << described(one_by_one);
  EXPECT_TRUE(std::any_of(one_by_one.findings.begin(), one_by_one.findings.end(), [](const Finding& f) {
    return f.rule == rule::SLOW && f.at == "side \u00b7 twelve_hour";
  })) << described(one_by_one);
  for (int round = 0; round < 2; ++round) expect_same(check(4, 9), one_by_one);
}

}  // namespace
}  // namespace kirova::check
