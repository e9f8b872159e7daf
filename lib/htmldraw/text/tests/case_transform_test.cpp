// text-transform's case mappings beyond one character to one, and the language's tailoring.
#include "htmldraw/text/case_transform.h"

#include <gtest/gtest.h>

namespace htmldraw::text {
namespace {

TEST(CaseTransform, FullMappingsAndTailoring) {
  using C = CaseTransform;
  const struct {
    std::string in;
    C transform;
    std::string language, out;
  } cases[] = {
      {"ōłşğœ", C::uppercase, "", "ŌŁŞĞŒ"},
      {"straße", C::uppercase, "de", "STRASSE"},
      {"ÀÉÎ ΣΟΦΊΑ", C::lowercase, "", "àéî σοφία"},  // final sigma
      {"istanbul", C::uppercase, "tr", "İSTANBUL"},
      {"istanbul", C::uppercase, "", "ISTANBUL"},
      {"ευφυΐα Νεράιδα", C::uppercase, "el", "ΕΥΦΥΪΑ ΝΕΡΑΪΔΑ"},  // accents go, the dialytika stays
      // A disjunctive eta keeps its tonos, as a combining accent.
      {"ήσουν ή εγώ", C::uppercase, "el", "ΗΣΟΥΝ \u0397\u0301 ΕΓΩ"},
      // Only the first letter of each word changes, an accented one included; a digraph titles as one.
      {"όνομα ǆungla don't stop-go mIXED", C::capitalize, "", "Όνομα ǅungla Don't Stop-Go MIXED"},
      {"", C::uppercase, "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(transform_case(c.in, c.transform, c.language), c.out) << c.in;
  // Bytes that aren't UTF-8 don't stop the rest from mapping.
  const std::string broken =
      "a\xff"
      "b";
  EXPECT_EQ(transform_case(broken, C::uppercase, "").substr(0, 1), "A");
}

}  // namespace
}  // namespace htmldraw::text
