// The Tailwind parser on its own: known and unknown classes, sheet order between conflicting classes,
// the defaults composable utilities read, important and negative forms.
#include "htmldraw/css/tailwind.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "htmldraw/css/stylesheet.h"

namespace htmldraw::css {
namespace {

std::string text_of(std::string_view classes) {
  return declaration_text(parse_tailwind(classes).declarations);
}

TEST(Tailwind, UnknownClassesMakeNothingAndAreNamed) {
  TailwindStyle baseline = parse_tailwind("");
  EXPECT_TRUE(baseline.declarations.empty());
  for (std::string_view name : {"made-up", "p-13", "bg-sky-550", "w-[", "text-", "-", "!", "-p-4", "-w-auto",
                                "col-span-[3]", "w-[]", "bg-sky-500/7", "[color:red]", "p-4/50"}) {
    TailwindStyle s = parse_tailwind(name);
    EXPECT_EQ(s, baseline) << name << ": " << declaration_text(s.declarations);
    ASSERT_EQ(s.unknown.size(), 1u) << name;
    EXPECT_EQ(s.unknown[0], name);
  }
  EXPECT_NE(parse_tailwind("space-x-2"), baseline);  // styles only the children, but does something
  TailwindStyle mixed = parse_tailwind("  flex\tnope\n p-4 nope ");
  EXPECT_EQ(mixed.unknown, std::vector<std::string>{"nope"});
  EXPECT_EQ(declaration_text(mixed.declarations), "display: flex; padding: 1rem");
}

TEST(Tailwind, ALongAttributeStaysLinear) {
  // Tens of thousands of classes, many repeated: each distinct one is looked at once.
  std::string text;
  for (int i = 0; i < 30000; ++i)
    text += "x-" + std::to_string(i % 10000) + " p-" + std::to_string(i % 4) + " ";
  TailwindStyle s = parse_tailwind(text);
  EXPECT_EQ(s.unknown.size(), 10000u);
  EXPECT_EQ(s.declarations.size(), 4u);
  // One class of a megabyte of dashes.
  std::string dashes(1 << 20, '-');
  EXPECT_EQ(parse_tailwind("p-1 " + dashes).unknown.size(), 1u);
  EXPECT_EQ(parse_tailwind("w-[" + dashes + "]").declarations.size(), 1u);
}

TEST(Tailwind, ConflictingClassesFollowTheSheetNotTheAttribute) {
  // Tailwind's sheet puts padding before padding-x, and p-2 before p-4 (same utility: by name).
  EXPECT_EQ(text_of("px-2 p-4"), "padding: 1rem; padding-left: 0.5rem; padding-right: 0.5rem");
  EXPECT_EQ(text_of("p-4 p-2"), "padding: 0.5rem; padding: 1rem");
  // Font size comes before line height, so leading-* overrides the size's own line height.
  EXPECT_EQ(text_of("leading-none text-sm"), "font-size: 0.875rem; line-height: 1.25rem; line-height: 1");
}

TEST(Tailwind, ComposableUtilitiesGetTheirDefaultsFirst) {
  EXPECT_EQ(
      text_of("rotate-45"),
      "--tw-translate-x: 0; --tw-translate-y: 0; --tw-rotate: 0; --tw-skew-x: 0; --tw-skew-y: 0; "
      "--tw-scale-x: 1; --tw-scale-y: 1; --tw-rotate: 45deg; transform: translate(var(--tw-translate-x), "
      "var(--tw-translate-y)) rotate(var(--tw-rotate)) skewX(var(--tw-skew-x)) skewY(var(--tw-skew-y)) "
      "scaleX(var(--tw-scale-x)) scaleY(var(--tw-scale-y))");
  TailwindStyle g = parse_tailwind("bg-gradient-to-r from-sky-500 to-black");
  ASSERT_GE(g.declarations.size(), 3u);
  EXPECT_EQ(g.declarations[0], (TailwindDeclaration{"--tw-gradient-from-position", ""}));
  // A class's own declarations leave the defaults out.
  EXPECT_EQ(
      declaration_text(tailwind_class_declarations("tabular-nums")),
      "--tw-numeric-spacing: tabular-nums; font-variant-numeric: var(--tw-ordinal) var(--tw-slashed-zero) "
      "var(--tw-numeric-figure) var(--tw-numeric-spacing) var(--tw-numeric-fraction)");
}

TEST(Tailwind, ImportantNegativeAndArbitraryForms) {
  EXPECT_EQ(text_of("!-mt-2"), "margin-top: -0.5rem !important");
  EXPECT_EQ(text_of("-ml-[var(--x)]"), "margin-left: calc(var(--x) * -1)");
  EXPECT_EQ(text_of("w-[calc(100%-2rem)]"), "width: calc(100% - 2rem)");
  EXPECT_EQ(text_of("bg-[url(a_b.png)]"), "background-image: url(a_b.png)");
  EXPECT_EQ(text_of("grid-cols-[200px_minmax(0,1fr)]"), "grid-template-columns: 200px minmax(0,1fr)");
  EXPECT_EQ(text_of("text-sm/6"), "font-size: 0.875rem; line-height: 1.5rem");
  EXPECT_EQ(text_of("text-[22px]"), "font-size: 22px");
  EXPECT_EQ(text_of("text-[#0b1220]/50"), "color: rgb(11 18 32 / 0.5)");
}

TEST(Tailwind, DeclarationTextParsesBack) {
  // Every declaration survives the trip through the style attribute's parser, empty custom properties too.
  TailwindStyle s = parse_tailwind("ring-2 shadow-lg tabular-nums rotate-3 from-sky-500 !p-1");
  DeclarationBlock block = parse_declaration_list(declaration_text(s.declarations));
  ASSERT_EQ(block.size(), s.declarations.size() + 3);  // padding expands into its four sides
  EXPECT_EQ(block[0].property, "--tw-translate-x");
  auto padding = std::find_if(block.begin(), block.end(),
                              [](const Declaration& d) { return d.property == "padding-top"; });
  ASSERT_NE(padding, block.end());
  EXPECT_TRUE(padding->important);
}

}  // namespace
}  // namespace htmldraw::css
