// The core's byte-level reads and writes; the failure texts are the ones the interface fixes, word for
// word, since the application shows them in its panic report.
#include "interface/wire_io.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "base/utf8.h"

namespace kirova::interface {

base::Result<std::span<const std::uint8_t>> WireReader::take(std::size_t count) {
  if (left() < count)
    return base::fail(fmt::format("not enough bytes remaining in buffer ({} < {})", left(), count));
  auto part = bytes_.subspan(offset_, count);
  offset_ += count;
  return part;
}

namespace wire {
namespace {

template <class U>
base::Result<U> read_unsigned(WireReader& r) {
  auto bytes = KIROVA_TRY(r.take(sizeof(U)));
  U value = 0;
  for (std::uint8_t byte : bytes) value = static_cast<U>((value << 8) | byte);
  return value;
}

template <class U>
void write_unsigned(WireWriter& w, U value) {
  std::uint8_t bytes[sizeof(U)];
  for (std::size_t i = 0; i < sizeof(U); ++i)
    bytes[i] = static_cast<std::uint8_t>(value >> (8 * (sizeof(U) - 1 - i)));
  w.append(bytes);
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const base::Utf8Char c = base::decode_utf8(text, i);
    if (!c.valid) {
      // A lead byte whose sequence fits as far as the text goes was cut short, not broken.
      const auto lead = static_cast<unsigned char>(text[i]);
      if (lead >= 0xC2 && lead <= 0xF4 && i + c.length == text.size())
        return fmt::format("incomplete utf-8 byte sequence from index {}", i);
      return fmt::format("invalid utf-8 sequence of {} bytes from index {}", c.length, i);
    }
    i += c.length;
  }
  return std::nullopt;
}

std::int32_t checked_length(std::size_t length) {
  if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::length_error(
        fmt::format("failed to convert length {} to a signed 32-bit number: out of range integral "
                    "type conversion attempted",
                    length));
  return static_cast<std::int32_t>(length);
}

base::Result<void> invalid_enum(std::string_view type, std::int32_t variant) {
  return base::fail(fmt::format("invalid enum value {} for {}", variant, type));
}

base::Result<std::size_t> read_length(WireReader& r) {
  std::int32_t length = 0;
  KIROVA_TRY(read_into(r, length));
  if (length < 0) return base::fail("out of range integral type conversion attempted");
  return static_cast<std::size_t>(length);
}

base::Result<void> read_into(WireReader& r, bool& out) {
  auto byte = KIROVA_TRY(r.take(1));
  if (byte[0] > 1) return base::fail("unexpected byte for Boolean");
  out = byte[0] == 1;
  return {};
}

base::Result<void> read_into(WireReader& r, std::uint16_t& out) {
  out = KIROVA_TRY(read_unsigned<std::uint16_t>(r));
  return {};
}

base::Result<void> read_into(WireReader& r, std::uint32_t& out) {
  out = KIROVA_TRY(read_unsigned<std::uint32_t>(r));
  return {};
}

base::Result<void> read_into(WireReader& r, std::uint64_t& out) {
  out = KIROVA_TRY(read_unsigned<std::uint64_t>(r));
  return {};
}

base::Result<void> read_into(WireReader& r, std::int32_t& out) {
  out = static_cast<std::int32_t>(KIROVA_TRY(read_unsigned<std::uint32_t>(r)));
  return {};
}

base::Result<void> read_into(WireReader& r, double& out) {
  out = std::bit_cast<double>(KIROVA_TRY(read_unsigned<std::uint64_t>(r)));
  return {};
}

base::Result<void> read_into(WireReader& r, std::string& out) {
  const std::size_t length = KIROVA_TRY(read_length(r));
  auto bytes = KIROVA_TRY(r.take(length));
  std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto error = utf8_error(text)) return base::fail(*error);
  out = std::move(text);
  return {};
}

base::Result<void> read_into(WireReader& r, Bytes& out) {
  const std::size_t length = KIROVA_TRY(read_length(r));
  auto bytes = KIROVA_TRY(r.take(length));
  out.assign(bytes.begin(), bytes.end());
  return {};
}

base::Result<void> read_into(WireReader& r, Timestamp& out) {
  const auto seconds = static_cast<std::int64_t>(KIROVA_TRY(read_unsigned<std::uint64_t>(r)));
  const std::uint32_t nanos = KIROVA_TRY(read_unsigned<std::uint32_t>(r));
  // Sign and magnitude: a negative seconds field counts its nanoseconds towards the past as well. The
  // clock counts nanoseconds in 64 bits (some 292 years either side of the epoch): a time past that fails.
  const std::int64_t fraction = seconds < 0 ? -std::int64_t{nanos} : std::int64_t{nanos};
  std::int64_t whole = 0;
  std::int64_t total = 0;
  if (__builtin_mul_overflow(seconds, std::int64_t{1'000'000'000}, &whole) ||
      __builtin_add_overflow(whole, fraction, &total))
    return base::fail(
        fmt::format("timestamp of {} seconds is outside the range the core's clock holds", seconds));
  out = Timestamp(std::chrono::duration_cast<Timestamp::duration>(std::chrono::nanoseconds(total)));
  return {};
}

template <class V>
static base::Result<void> read_map(WireReader& r, std::map<std::string, V>& out) {
  const std::size_t count = KIROVA_TRY(read_length(r));
  out.clear();
  for (std::size_t i = 0; i < count; ++i) {
    std::string key;
    V value{};
    KIROVA_TRY(read_into(r, key));
    KIROVA_TRY(read_into(r, value));
    out.insert_or_assign(std::move(key), std::move(value));  // a key sent twice keeps the later value
  }
  return {};
}

base::Result<void> read_into(WireReader& r, StringMap& out) { return read_map(r, out); }
base::Result<void> read_into(WireReader& r, BytesMap& out) { return read_map(r, out); }

void write(WireWriter& w, bool value) {
  const std::uint8_t byte = value ? 1 : 0;
  w.append(std::span(&byte, 1));
}

void write(WireWriter& w, std::uint16_t value) { write_unsigned(w, value); }
void write(WireWriter& w, std::uint32_t value) { write_unsigned(w, value); }
void write(WireWriter& w, std::uint64_t value) { write_unsigned(w, value); }
void write(WireWriter& w, std::int32_t value) { write_unsigned(w, static_cast<std::uint32_t>(value)); }
void write(WireWriter& w, double value) { write_unsigned(w, std::bit_cast<std::uint64_t>(value)); }

void write(WireWriter& w, const std::string& value) {
  write(w, checked_length(value.size()));
  w.append(std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
}

void write(WireWriter& w, const Bytes& value) {
  write(w, checked_length(value.size()));
  w.append(value);
}

void write(WireWriter& w, Timestamp value) {
  // Whole seconds of the distance from the epoch, negated before it; the fraction is never negative.
  // A time between -1 s and the epoch therefore writes seconds 0, which reads back after the epoch: the
  // form can't hold it, and both sides agree on that.
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(value.time_since_epoch()).count();
  const std::uint64_t magnitude =
      since < 0 ? static_cast<std::uint64_t>(-(since + 1)) + 1 : static_cast<std::uint64_t>(since);
  const std::uint64_t whole = magnitude / 1'000'000'000;
  if (whole > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    throw std::range_error("the timestamp's seconds exceed the range of a signed 64-bit number");
  const auto seconds = since < 0 ? -static_cast<std::int64_t>(whole) : static_cast<std::int64_t>(whole);
  write(w, static_cast<std::uint64_t>(seconds));
  write(w, static_cast<std::uint32_t>(magnitude % 1'000'000'000));
}

template <class V>
static void write_map(WireWriter& w, const std::map<std::string, V>& value) {
  write(w, checked_length(value.size()));
  for (const auto& [key, entry] : value) {
    write(w, key);
    write(w, entry);
  }
}

void write(WireWriter& w, const StringMap& value) { write_map(w, value); }
void write(WireWriter& w, const BytesMap& value) { write_map(w, value); }

}  // namespace wire
}  // namespace kirova::interface
