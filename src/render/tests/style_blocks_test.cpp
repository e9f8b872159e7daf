// Cutting style blocks out of a page: attributes, unclosed blocks, capitals and several blocks.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "render/style_blocks.h"

namespace {

struct Case {
  std::string name;
  std::string page;
  std::string expected_page;
  std::vector<std::string> expected_css;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TakeStyleBlocks : public testing::TestWithParam<Case> {};

TEST_P(TakeStyleBlocks, CutsExactlyTheClosedBlocks) {
  const auto& c = GetParam();
  auto blocks = kirova::render::take_style_blocks(c.page);
  EXPECT_EQ(blocks.page, c.expected_page);
  EXPECT_EQ(blocks.css, c.expected_css);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, TakeStyleBlocks,
    testing::Values(
        Case{"no_block", "<p>hi</p>", "<p>hi</p>", {}}, Case{"empty_page", "", "", {}},
        Case{"one_block",
             "<head><style>p{color:red}</style></head><p>x</p>",
             "<head></head><p>x</p>",
             {"p{color:red}"}},
        Case{"attributes_skipped", "a<style media=\"print\">b{}</style>c", "ac", {"b{}"}},
        Case{"first_gt_ends_tag_even_in_attribute", "<style title=\"a>b\">x</style>", "", {"b\">x"}},
        Case{"text_kept_unchanged", "<style>\n /* c */ p {}\n</style>", "", {"\n /* c */ p {}\n"}},
        Case{"two_blocks_in_order", "1<style>a</style>2<style>b</style>3", "123", {"a", "b"}},
        Case{"unclosed_comment_kept_in_css",
             "<style>a{}/* x</style><style>b{}</style>",
             "",
             {"a{}/* x", "b{}"}},
        Case{"unclosed_block_stays", "a<style>p{}", "a<style>p{}", {}},
        Case{"unclosed_after_closed", "<style>a</style>b<style>c", "b<style>c", {"a"}},
        Case{"tag_never_ends", "x<style", "x<style", {}},
        Case{"capitals_are_no_block", "<STYLE>p{}</STYLE>", "<STYLE>p{}</STYLE>", {}},
        Case{"capital_close_is_not_the_end", "<style>p{}</STYLE>", "<style>p{}</STYLE>", {}},
        Case{"name_beginning_with_style", "<stylesheet>q</style>r", "r", {"q"}},
        Case{"empty_block", "<style></style>", "", {""}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
