// One parse cache shared by threads styling pages at once, more texts than it keeps: each gets the parse
// of the text it asked for, while the others add and drop entries.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "htmldraw/css/parse_cache.h"

namespace htmldraw::css {
namespace {

TEST(ParseCacheThreads, EachThreadGetsTheParseOfItsOwnText) {
  ParseCache cache;
  const std::size_t texts = ParseCache::MAX_ENTRIES + ParseCache::MAX_ENTRIES / 2;
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < 3000; ++i) {
        const std::string name = "--v" + std::to_string((i * 7 + t * 131) % texts);
        auto block = cache.declarations(name + ": x");
        if (block->size() != 1 || (*block)[0].property != name) ++wrong;
        auto sheet = cache.sheet("p { " + name + ": x }");
        if (sheet->rules.size() != 1 || sheet->rules[0].declarations->at(0).property != name) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(cache.size(), ParseCache::MAX_ENTRIES);
}

}  // namespace
}  // namespace htmldraw::css
