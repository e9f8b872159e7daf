// Fuzz target: the core's reads of the interface's byte form. The first byte picks a kind; whatever reads
// must write back to exactly the bytes it was read from (a map, whose keys may come twice or unsorted,
// must read back from its own writing instead).
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fuzz_target.h"
#include "interface/wire_io.h"

namespace {

using namespace kirova::interface;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "wire_io: %s\n", what);
  std::abort();
}

template <class T>
Bytes written(const T& value) {
  WireWriter writer;
  wire::write(writer, value);
  return writer.bytes();
}

template <class T>
void read_exactly(std::span<const std::uint8_t> bytes) {
  WireReader reader(bytes);
  T value{};
  if (!wire::read_into(reader, value)) return;
  const auto used = bytes.first(bytes.size() - reader.left());
  const Bytes again = written(value);
  if (!std::equal(again.begin(), again.end(), used.begin(), used.end())) fault("a value wrote other bytes");
}

template <class T>
void read_stable(std::span<const std::uint8_t> bytes) {
  WireReader reader(bytes);
  T value{};
  if (!wire::read_into(reader, value)) return;
  const Bytes again = written(value);
  WireReader second(again);
  T copy{};
  if (!wire::read_into(second, copy) || second.left() != 0 || !(copy == value))
    fault("a value did not read back from its own bytes");
}

// A timestamp writes its nanoseconds back only when they are below a second.
void read_timestamp(std::span<const std::uint8_t> bytes) {
  WireReader reader(bytes);
  Timestamp value{};
  if (!wire::read_into(reader, value)) return;
  const auto used = bytes.first(bytes.size() - reader.left());
  const std::uint32_t nanos = (std::uint32_t{used[8]} << 24) | (std::uint32_t{used[9]} << 16) |
                              (std::uint32_t{used[10]} << 8) | used[11];
  if (nanos >= 1'000'000'000) return;
  const Bytes again = written(value);
  // A time less than a second before the epoch writes seconds 0, as the form has it.
  const bool before_epoch_within_a_second = used[0] == 0xFF && again[0] == 0;
  if (!before_epoch_within_a_second && !std::equal(again.begin(), again.end(), used.begin(), used.end()))
    fault("a timestamp wrote other bytes");
}

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 14) {
    case 0:
      read_exactly<bool>(bytes);
      break;
    case 1:
      read_exactly<std::uint16_t>(bytes);
      break;
    case 2:
      read_exactly<std::uint32_t>(bytes);
      break;
    case 3:
      read_timestamp(bytes);
      break;
    case 4:
      read_exactly<std::int32_t>(bytes);
      break;
    case 5:
      read_exactly<double>(bytes);
      break;
    case 6:
      read_exactly<std::string>(bytes);
      break;
    case 7:
      read_exactly<Bytes>(bytes);
      break;
    case 8:
      read_exactly<std::uint64_t>(bytes);
      break;
    case 9:
      read_stable<StringMap>(bytes);
      break;
    case 10:
      read_stable<BytesMap>(bytes);
      break;
    case 11:
      read_exactly<std::optional<std::string>>(bytes);
      break;
    case 12:
      read_exactly<std::vector<std::optional<Bytes>>>(bytes);
      break;
    default:
      read_exactly<std::vector<std::string>>(bytes);
      break;
  }
  return 0;
}
