// Our Tailwind declarations against what the real Tailwind CSS v3 printed for the same classes
// (data/tailwind_corpus.txt, made by make_tailwind_corpus.js): the same declarations for every class, nothing
// for the classes Tailwind makes nothing of, the same defaults, and the same order between any two rules.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "htmldraw/css/tailwind.h"
#include "htmldraw/css/tailwind_internal.h"

namespace htmldraw::css {
namespace {

struct Entry {
  std::string name;           // the class
  std::string declarations;   // white space normalised
  bool for_children = false;  // a rule on the element's children after the first
};

constexpr std::string_view kChildren = " > :not([hidden]) ~ :not([hidden])";

// Runs of white space become one space; none at the ends or before ";" and ",".
std::string normalise(std::string_view text) {
  std::string out;
  for (char c : text) {
    bool space = c == ' ' || c == '\t';
    if (space) {
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    if ((c == ';' || c == ',' || c == ')') && !out.empty() && out.back() == ' ') out.pop_back();
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<Entry> read_corpus() {
  std::ifstream in(std::string(KIROVA_TEST_DATA) + "/tailwind_corpus.txt");
  std::vector<Entry> out;
  std::string line;
  while (std::getline(in, line)) {
    auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string name = line.substr(0, tab);
    bool for_children = name.ends_with(kChildren);
    if (for_children) name.resize(name.size() - kChildren.size());
    out.push_back(Entry{name, normalise(line.substr(tab + 1)), for_children});
  }
  return out;
}

std::string ours(std::string_view name) {
  return normalise(declaration_text(tailwind_class_declarations(name)));
}

TEST(TailwindCorpus, EveryClassMakesWhatTailwindMakes) {
  std::vector<Entry> corpus = read_corpus();
  ASSERT_GT(corpus.size(), 3000u);
  int wrong = 0, known = 0;
  for (const Entry& e : corpus) {
    if (e.name == "*") continue;
    std::string got = ours(e.name);
    known += !got.empty();
    if (got != e.declarations) {
      ADD_FAILURE() << e.name << "\n  tailwind: " << e.declarations << "\n  ours:     " << got;
      if (++wrong > 40) break;
    }
  }
  EXPECT_GT(known, 3000);
}

TEST(TailwindCorpus, DefaultsAreTailwinds) {
  std::vector<Entry> corpus = read_corpus();
  ASSERT_FALSE(corpus.empty());
  ASSERT_EQ(corpus[0].name, "*");
  std::set<std::string> theirs;
  for (const TailwindDeclaration& d : tailwind::split_declarations(corpus[0].declarations)) {
    theirs.insert(normalise(d.property + ": " + d.value));
  }
  using namespace tailwind::defaults;
  for (const TailwindDeclaration& d :
       tailwind::default_declarations(border_spacing | transform | gradient | numeric | shadow)) {
    std::string one = normalise(d.property + ": " + d.value);
    if (d.value.empty()) one = d.property + ":";
    EXPECT_TRUE(theirs.contains(one)) << one;
  }
}

TEST(TailwindCorpus, RulesComeInTailwindsOrder) {
  std::vector<Entry> corpus = read_corpus();
  // The element's own rules and its children's are ordered apart.
  auto own_text = [](const TailwindStyle& s, bool for_children) {
    return normalise(declaration_text(for_children ? s.between_children : s.declarations));
  };
  const Entry* previous[2] = {nullptr, nullptr};
  int wrong = 0;
  for (const Entry& e : corpus) {
    if (e.name == "*" || e.declarations.empty()) continue;
    const Entry*& before = previous[e.for_children];
    if (before != nullptr && before->declarations != e.declarations) {
      // Written the other way round in the attribute, the earlier rule still comes first.
      std::string got = own_text(parse_tailwind(e.name + " " + before->name), e.for_children);
      std::string expected_start = own_text(parse_tailwind(before->name), e.for_children);
      if (!got.starts_with(expected_start) && !got.ends_with(e.declarations)) {
        ADD_FAILURE() << before->name << " should come before " << e.name << ": " << got;
        if (++wrong > 20) break;
      }
    }
    before = &e;
  }
}

}  // namespace
}  // namespace htmldraw::css
