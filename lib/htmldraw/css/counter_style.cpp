// The predefined counter styles: numeric, alphabetic, additive (roman) and cyclic (symbols).
#include "htmldraw/css/counter_style.h"

#include <array>
#include <span>
#include <string_view>

namespace htmldraw::css {
namespace {

using StyleKind = ListStyleType::Kind;

// Turns a counter's value into text and builds the list item marker from it. counter_text picks a
// helper by the style's kind and falls back to decimal for values the style can't write;
// alphabetic and roman rely on that and test no range themselves. marker_text settles strings and
// none first, because counter_text gives empty text for both, then appends a suffix that depends
// on is_symbol_marker. The functions share only constant symbol tables.
std::string decimal(long long value, std::size_t min_digits) {
  bool negative = value < 0;
  unsigned long long magnitude =
      negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  std::string digits = std::to_string(magnitude);
  if (digits.size() < min_digits) digits.insert(0, min_digits - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

// Alphabetic: 1 is the first symbol, 27 (with 26 symbols) the first two; only positive values.
std::string alphabetic(long long value, std::span<const std::string_view> symbols) {
  std::string out;
  const long long n = static_cast<long long>(symbols.size());
  while (value > 0) {
    // There is no zero digit, so each round steps down by one before dividing. With 26 symbols, 28
    // becomes 27, which gives "b" and leaves 1; that becomes 0, which gives "a", so the text is
    // "ab".
    --value;
    // Symbols go in as whole strings, since a Greek letter takes more than one byte in UTF-8.
    out.insert(0, symbols[static_cast<std::size_t>(value % n)]);
    value /= n;
  }
  return out;
}

// Roman numerals, an additive system defined for 1 to 3999.
std::string roman(long long value, bool upper) {
  struct Step {
    int weight;
    std::string_view lower, upper;
  };
  // Weights must stay in falling order, with the subtractive pairs among them, for the greedy loop
  // to work: 1994 takes m, cm, xc and iv, giving "mcmxciv".
  static constexpr Step kSteps[] = {{1000, "m", "M"}, {900, "cm", "CM"}, {500, "d", "D"}, {400, "cd", "CD"},
                                    {100, "c", "C"},  {90, "xc", "XC"},  {50, "l", "L"},  {40, "xl", "XL"},
                                    {10, "x", "X"},   {9, "ix", "IX"},   {5, "v", "V"},   {4, "iv", "IV"},
                                    {1, "i", "I"}};
  std::string out;
  for (const Step& s : kSteps) {
    while (value >= s.weight) {
      out += upper ? s.upper : s.lower;
      value -= s.weight;
    }
  }
  return out;
}

constexpr std::array<std::string_view, 26> kLowerLatin = {"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                                          "j", "k", "l", "m", "n", "o", "p", "q", "r",
                                                          "s", "t", "u", "v", "w", "x", "y", "z"};
constexpr std::array<std::string_view, 26> kUpperLatin = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                                          "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                                          "S", "T", "U", "V", "W", "X", "Y", "Z"};
// Final sigma is left out, so the cycle has 24 letters and 25 is written "αα".
constexpr std::array<std::string_view, 24> kLowerGreek = {"α", "β", "γ", "δ", "ε", "ζ", "η", "θ",
                                                          "ι", "κ", "λ", "μ", "ν", "ξ", "ο", "π",
                                                          "ρ", "σ", "τ", "υ", "φ", "χ", "ψ", "ω"};

}  // namespace

std::string counter_text(int value, const ListStyleType& style) {
  switch (style.kind) {
    case StyleKind::none:
    case StyleKind::string:
      return {};
    case StyleKind::disc:
      return "\u2022";
    case StyleKind::circle:
      return "\u25E6";
    case StyleKind::square:
      return "\u25AA";
    case StyleKind::decimal:
      return decimal(value, 0);
    case StyleKind::decimal_leading_zero:
      return decimal(value, 2);
    case StyleKind::lower_alpha:
      return value > 0 ? alphabetic(value, kLowerLatin) : decimal(value, 0);
    case StyleKind::upper_alpha:
      return value > 0 ? alphabetic(value, kUpperLatin) : decimal(value, 0);
    case StyleKind::lower_greek:
      return value > 0 ? alphabetic(value, kLowerGreek) : decimal(value, 0);
    case StyleKind::lower_roman:
    case StyleKind::upper_roman:
      // Both bounds matter: 0 would come out of roman as empty text, and 4000 as four m's.
      return value > 0 && value < 4000 ? roman(value, style.kind == StyleKind::upper_roman)
                                       : decimal(value, 0);
  }
  return {};
}

std::string marker_text(int value, const ListStyleType& style) {
  if (style.kind == StyleKind::string) return style.text;
  if (style.kind == StyleKind::none) return {};
  std::string text = counter_text(value, style);
  // The suffix also follows a decimal fallback, so 0 in lower_roman gives "0. ".
  return is_symbol_marker(style) ? text + " " : text + ". ";
}

bool is_symbol_marker(const ListStyleType& style) {
  return style.kind == StyleKind::disc || style.kind == StyleKind::circle || style.kind == StyleKind::square;
}

}  // namespace htmldraw::css
