// Integers past 64 bits, as Python's int keeps them: a sign and a magnitude of 32-bit limbs. Only what a
// template's arithmetic needs; every result is bounded by max_bits, so a template can't build a number
// that takes long to print.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jinja::internal {

class BigInt {
 public:
  // About 4,300 decimal digits, the most that Python prints of an int.
  static constexpr std::size_t max_bits = 14284;

  BigInt() = default;
  static BigInt from_wide(__int128 x);
  // A finite double's integral part.
  static BigInt from_double(double d);
  // Digits of the base (2 to 36, either case) with no sign; none when one isn't a digit or the number
  // would pass max_bits.
  static std::optional<BigInt> parse(std::string_view digits, unsigned base);

  bool negative() const { return negative_; }
  bool is_zero() const { return limbs_.empty(); }
  bool odd() const { return !limbs_.empty() && (limbs_[0] & 1); }
  std::size_t bits() const;
  std::size_t limb_count() const { return limbs_.size(); }
  // The value when it fits 127 bits and a sign.
  std::optional<__int128> to_wide() const;
  // Correctly rounded; infinite past the largest double.
  double to_double() const;
  // Digits without a sign, in base 8, 10 or 16 (lower case).
  std::string magnitude_digits(unsigned radix) const;
  std::string to_string() const { return (negative_ ? "-" : "") + magnitude_digits(10); }

  BigInt operator-() const;
  BigInt abs() const;
  friend BigInt operator+(const BigInt& a, const BigInt& b);
  friend BigInt operator-(const BigInt& a, const BigInt& b);
  friend BigInt operator*(const BigInt& a, const BigInt& b);
  // Python's // and %: the quotient rounded down, the remainder taking the divisor's sign. None for b == 0.
  static std::optional<std::pair<BigInt, BigInt>> floor_divmod(const BigInt& a, const BigInt& b);
  // None when the result would pass max_bits.
  static std::optional<BigInt> pow(const BigInt& base, std::uint64_t exponent);

  friend bool operator==(const BigInt& a, const BigInt& b) = default;
  friend std::strong_ordering operator<=>(const BigInt& a, const BigInt& b);

 private:
  using Limbs = std::vector<std::uint32_t>;
  BigInt(bool negative, Limbs limbs);
  void trim();

  bool negative_ = false;
  Limbs limbs_;  // least significant first, no leading zero limbs; zero is empty and never negative
};

}  // namespace jinja::internal
