// Schoolbook arithmetic on sign and magnitude: numbers stay below max_bits, where nothing faster pays.
#include "jinja/internal/bigint.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace jinja::internal {
namespace {

using Limbs = std::vector<std::uint32_t>;

int compare_magnitudes(const Limbs& a, const Limbs& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

Limbs add_magnitudes(const Limbs& a, const Limbs& b) {
  const Limbs& longer = a.size() >= b.size() ? a : b;
  const Limbs& shorter = a.size() >= b.size() ? b : a;
  Limbs out(longer.size() + 1);
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < longer.size(); ++i) {
    carry += static_cast<std::uint64_t>(longer[i]) + (i < shorter.size() ? shorter[i] : 0);
    out[i] = static_cast<std::uint32_t>(carry);
    carry >>= 32;
  }
  out[longer.size()] = static_cast<std::uint32_t>(carry);
  return out;
}

// a - b where |a| >= |b|.
Limbs subtract_magnitudes(const Limbs& a, const Limbs& b) {
  Limbs out(a.size());
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::int64_t d = static_cast<std::int64_t>(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
    borrow = d < 0;
    out[i] = static_cast<std::uint32_t>(d + (borrow << 32));
  }
  return out;
}

Limbs multiply_magnitudes(const Limbs& a, const Limbs& b) {
  if (a.empty() || b.empty()) return {};
  Limbs out(a.size() + b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.size(); ++j) {
      carry += static_cast<std::uint64_t>(a[i]) * b[j] + out[i + j];
      out[i + j] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    out[i + b.size()] = static_cast<std::uint32_t>(carry);
  }
  return out;
}

void trim_limbs(Limbs& limbs) {
  while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
}

// Divides in place by a small divisor, returning the remainder.
std::uint32_t divide_small(Limbs& limbs, std::uint32_t divisor) {
  std::uint64_t rest = 0;
  for (std::size_t i = limbs.size(); i-- > 0;) {
    std::uint64_t current = (rest << 32) | limbs[i];
    limbs[i] = static_cast<std::uint32_t>(current / divisor);
    rest = current % divisor;
  }
  trim_limbs(limbs);
  return static_cast<std::uint32_t>(rest);
}

std::size_t bit_length(const Limbs& limbs) {
  if (limbs.empty()) return 0;
  return (limbs.size() - 1) * 32 + static_cast<std::size_t>(std::bit_width(limbs.back()));
}

// Truncating division of magnitudes, bit by bit: at most max_bits steps of a few limbs each.
std::pair<Limbs, Limbs> divide_magnitudes(const Limbs& a, const Limbs& b) {
  if (compare_magnitudes(a, b) < 0) return {{}, a};
  if (b.size() == 1) {
    Limbs q = a;
    std::uint32_t r = divide_small(q, b[0]);
    return {std::move(q), r ? Limbs{r} : Limbs{}};
  }
  Limbs q(a.size()), r;
  for (std::size_t bit = bit_length(a); bit-- > 0;) {
    // r = r * 2 + the next bit of a
    std::uint32_t carry = (a[bit / 32] >> (bit % 32)) & 1;
    for (auto& limb : r) {
      std::uint32_t next = limb >> 31;
      limb = (limb << 1) | carry;
      carry = next;
    }
    if (carry) r.push_back(carry);
    if (compare_magnitudes(r, b) >= 0) {
      r = subtract_magnitudes(r, b);
      trim_limbs(r);
      q[bit / 32] |= 1u << (bit % 32);
    }
  }
  trim_limbs(q);
  return {std::move(q), std::move(r)};
}

}  // namespace

BigInt::BigInt(bool negative, Limbs limbs) : negative_(negative), limbs_(std::move(limbs)) { trim(); }

void BigInt::trim() {
  trim_limbs(limbs_);
  if (limbs_.empty()) negative_ = false;
}

BigInt BigInt::from_wide(__int128 x) {
  bool negative = x < 0;
  // The magnitude of the most negative value still fits the unsigned type.
  unsigned __int128 m = negative ? 0 - static_cast<unsigned __int128>(x) : static_cast<unsigned __int128>(x);
  Limbs limbs;
  for (; m; m >>= 32) limbs.push_back(static_cast<std::uint32_t>(m));
  return BigInt(negative, std::move(limbs));
}

BigInt BigInt::from_double(double d) {
  int exponent = 0;
  double fraction = std::frexp(std::trunc(d), &exponent);
  if (exponent <= 63) return from_wide(static_cast<__int128>(std::trunc(d)));
  // d is a 53-bit integer times a power of two.
  auto mantissa = static_cast<std::int64_t>(std::ldexp(fraction, 53));
  auto scale = pow(from_wide(2), static_cast<std::uint64_t>(exponent - 53));
  return scale ? from_wide(mantissa) * *scale : BigInt();
}

std::optional<BigInt> BigInt::parse(std::string_view digits, unsigned base) {
  if (digits.empty() || base < 2 || base > 36) return std::nullopt;
  Limbs limbs;
  for (char c : digits) {
    unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                     : c >= 'a' && c <= 'z' ? static_cast<unsigned>(c - 'a' + 10)
                     : c >= 'A' && c <= 'Z' ? static_cast<unsigned>(c - 'A' + 10)
                                            : 36;
    if (digit >= base) return std::nullopt;
    std::uint64_t carry = digit;
    for (auto& limb : limbs) {
      carry += static_cast<std::uint64_t>(limb) * base;
      limb = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    if (carry) limbs.push_back(static_cast<std::uint32_t>(carry));
    if (bit_length(limbs) > max_bits) return std::nullopt;
  }
  return BigInt(false, std::move(limbs));
}

std::size_t BigInt::bits() const { return bit_length(limbs_); }

std::optional<__int128> BigInt::to_wide() const {
  if (bits() > 127) return std::nullopt;
  unsigned __int128 m = 0;
  for (std::size_t i = limbs_.size(); i-- > 0;) m = (m << 32) | limbs_[i];
  return negative_ ? -static_cast<__int128>(m) : static_cast<__int128>(m);
}

double BigInt::to_double() const {
  std::size_t n = bits();
  if (n == 0) return 0.0;
  // The top 64 bits, with every bit below them folded into the lowest (a sticky bit), round as the whole.
  std::uint64_t top = 0;
  std::size_t shift = n > 64 ? n - 64 : 0;
  bool sticky = false;
  for (std::size_t bit = n; bit-- > shift;) top = (top << 1) | ((limbs_[bit / 32] >> (bit % 32)) & 1);
  for (std::size_t bit = 0; bit < shift && !sticky; ++bit) sticky = (limbs_[bit / 32] >> (bit % 32)) & 1;
  if (sticky) top |= 1;
  double d = std::ldexp(static_cast<double>(top), static_cast<int>(std::min<std::size_t>(shift, 4096)));
  return negative_ ? -d : d;
}

std::string BigInt::magnitude_digits(unsigned radix) const {
  if (limbs_.empty()) return "0";
  // Chunks of digits at a time: the largest power of the radix below 2**32.
  std::uint32_t chunk = 1;
  int per_chunk = 0;
  while (static_cast<std::uint64_t>(chunk) * radix <= 0xFFFFFFFFu) {
    chunk *= radix;
    ++per_chunk;
  }
  Limbs rest = limbs_;
  std::string out;
  while (!rest.empty()) {
    std::uint32_t part = divide_small(rest, chunk);
    for (int i = 0; i < per_chunk && (part || !rest.empty()); ++i) {
      out.push_back("0123456789abcdef"[part % radix]);
      part /= radix;
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

BigInt BigInt::operator-() const { return BigInt(!negative_, limbs_); }

BigInt BigInt::abs() const { return BigInt(false, limbs_); }

BigInt operator+(const BigInt& a, const BigInt& b) {
  if (a.negative_ == b.negative_) return BigInt(a.negative_, add_magnitudes(a.limbs_, b.limbs_));
  int c = compare_magnitudes(a.limbs_, b.limbs_);
  if (c == 0) return BigInt();
  return c > 0 ? BigInt(a.negative_, subtract_magnitudes(a.limbs_, b.limbs_))
               : BigInt(b.negative_, subtract_magnitudes(b.limbs_, a.limbs_));
}

BigInt operator-(const BigInt& a, const BigInt& b) { return a + (-b); }

BigInt operator*(const BigInt& a, const BigInt& b) {
  return BigInt(a.negative_ != b.negative_, multiply_magnitudes(a.limbs_, b.limbs_));
}

std::optional<std::pair<BigInt, BigInt>> BigInt::floor_divmod(const BigInt& a, const BigInt& b) {
  if (b.is_zero()) return std::nullopt;
  auto [q_limbs, r_limbs] = divide_magnitudes(a.limbs_, b.limbs_);
  BigInt q(a.negative_ != b.negative_, std::move(q_limbs));
  BigInt r(a.negative_, std::move(r_limbs));
  if (!r.is_zero() && r.negative_ != b.negative_) {
    q = q - BigInt::from_wide(1);
    r = r + b;
  }
  return std::pair{std::move(q), std::move(r)};
}

std::optional<BigInt> BigInt::pow(const BigInt& base, std::uint64_t exponent) {
  if (exponent == 0) return BigInt::from_wide(1);
  if (base.bits() <= 1) {
    // 0, 1 and -1 stay small whatever the exponent.
    if (base.negative_ && !(exponent & 1)) return base.abs();
    return base;
  }
  if (exponent > max_bits || (base.bits() - 1) * exponent > max_bits) return std::nullopt;
  BigInt result = BigInt::from_wide(1), square = base;
  for (std::uint64_t e = exponent;; e >>= 1) {
    if (e & 1) result = result * square;
    if (result.bits() > max_bits) return std::nullopt;
    if (e <= 1) break;
    square = square * square;
  }
  return result;
}

std::strong_ordering operator<=>(const BigInt& a, const BigInt& b) {
  if (a.negative_ != b.negative_)
    return a.negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
  int c = compare_magnitudes(a.limbs_, b.limbs_);
  if (a.negative_) c = -c;
  return c < 0   ? std::strong_ordering::less
         : c > 0 ? std::strong_ordering::greater
                 : std::strong_ordering::equal;
}

}  // namespace jinja::internal
