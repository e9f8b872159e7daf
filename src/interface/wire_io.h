// The serialised form of the core interface on the core's side: a reader over an argument's bytes with
// the failure texts the application expects, and a writer of results, both big-endian.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace kirova::interface {

using Bytes = std::vector<std::uint8_t>;
using StringMap = std::map<std::string, std::string>;
using BytesMap = std::map<std::string, Bytes>;
using Timestamp = std::chrono::system_clock::time_point;

class WireReader {
 public:
  explicit WireReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // The next `count` bytes, or "not enough bytes remaining in buffer (<left> < <count>)".
  base::Result<std::span<const std::uint8_t>> take(std::size_t count);
  std::size_t left() const { return bytes_.size() - offset_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

class WireWriter {
 public:
  void append(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

namespace wire {

using interface::Bytes;
using interface::BytesMap;
using interface::StringMap;
using interface::Timestamp;

// What the UTF-8 decoder says of `text`, or nothing when it is valid.
std::optional<std::string> utf8_error(std::string_view text);

// A length or count as the signed 32-bit number the form holds; longer ones end the call as a panic.
std::int32_t checked_length(std::size_t length);

base::Result<void> invalid_enum(std::string_view type, std::int32_t variant);

base::Result<void> read_into(WireReader& r, bool& out);
base::Result<void> read_into(WireReader& r, std::uint16_t& out);
base::Result<void> read_into(WireReader& r, std::uint32_t& out);
base::Result<void> read_into(WireReader& r, std::uint64_t& out);
base::Result<void> read_into(WireReader& r, std::int32_t& out);
base::Result<void> read_into(WireReader& r, double& out);
base::Result<void> read_into(WireReader& r, std::string& out);
base::Result<void> read_into(WireReader& r, Bytes& out);
base::Result<void> read_into(WireReader& r, Timestamp& out);
base::Result<void> read_into(WireReader& r, StringMap& out);
base::Result<void> read_into(WireReader& r, BytesMap& out);
template <class T>
base::Result<void> read_into(WireReader& r, std::optional<T>& out);
template <class T>
base::Result<void> read_into(WireReader& r, std::vector<T>& out);

void write(WireWriter& w, bool value);
void write(WireWriter& w, std::uint16_t value);
void write(WireWriter& w, std::uint32_t value);
void write(WireWriter& w, std::uint64_t value);
void write(WireWriter& w, std::int32_t value);
void write(WireWriter& w, double value);
void write(WireWriter& w, const std::string& value);
void write(WireWriter& w, const Bytes& value);
void write(WireWriter& w, Timestamp value);
void write(WireWriter& w, const StringMap& value);
void write(WireWriter& w, const BytesMap& value);
template <class T>
void write(WireWriter& w, const std::optional<T>& value);
template <class T>
void write(WireWriter& w, const std::vector<T>& value);

// A length or count: negative ones are refused.
base::Result<std::size_t> read_length(WireReader& r);

template <class T>
base::Result<void> read_into(WireReader& r, std::optional<T>& out) {
  std::uint8_t tag = 0;
  auto byte = KIROVA_TRY(r.take(1));
  tag = byte[0];
  if (tag == 0) {
    out.reset();
    return {};
  }
  if (tag != 1) return base::fail("unexpected tag byte for Option");
  T value{};
  KIROVA_TRY(read_into(r, value));
  out = std::move(value);
  return {};
}

template <class T>
base::Result<void> read_into(WireReader& r, std::vector<T>& out) {
  const std::size_t count = KIROVA_TRY(read_length(r));
  out.clear();
  // Each element takes at least a byte, so a count beyond the bytes left can't be honest.
  out.reserve(std::min(count, r.left()));
  for (std::size_t i = 0; i < count; ++i) {
    T value{};
    KIROVA_TRY(read_into(r, value));
    out.push_back(std::move(value));
  }
  return {};
}

template <class T>
void write(WireWriter& w, const std::optional<T>& value) {
  write(w, value ? true : false);
  if (value) write(w, *value);
}

template <class T>
void write(WireWriter& w, const std::vector<T>& value) {
  write(w, checked_length(value.size()));
  for (const auto& element : value) write(w, element);
}

}  // namespace wire
}  // namespace kirova::interface
