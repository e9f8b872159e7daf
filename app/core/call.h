// The call sequence every core call goes through: the readiness check once per process, a fresh call
// status, the call through the table of the core's functions, the status test, and the result's lift.
#pragma once

#include <kirova/kirova.h>

#include <QString>
#include <cstdint>
#include <type_traits>

#include "core/buffer.h"
#include "core/generated.h"

namespace kirova::core {

// The table calls go through: the linked library unless a test put a fake core in its place.
const CoreApi& api();
// For tests, before the first call of the process: every later call goes to `fake`.
void use_core(const CoreApi& fake);

// The readiness check, run once behind a once-only token; a mismatch stops the process.
void ensure_ready();

// What the status says: nothing for success, else the error the call throws. `throwing` selects the
// lift of KirovaError for code 1; a must-succeed call stops the process on any error.
std::optional<CallError> status_error(CallStatus& status, bool throwing);

// A returned buffer's value, read where it lies; the buffer is freed whether it read or not.
template <class T>
std::expected<T, InterfaceError> lift_value(CoreBuffer buffer);
// A whole text: the bytes without a length, decoded with replacement; no data is the empty text.
std::expected<QString, InterfaceError> lift_text(CoreBuffer buffer);
template <class N>
std::expected<N, InterfaceError> lift_number(N value) {
  return value;
}

// An argument: a whole text as its UTF-8 bytes, any other value in its serialised form.
CoreBuffer lower_text(const QString& text);
CoreBuffer lower_bytes(const QByteArray& bytes);
template <class T>
CoreBuffer lower_value(const T& value) {
  CoreBufferWriter writer;
  write(writer, value);
  return lower_bytes(writer.bytes());
}

void free_buffer(CoreBuffer buffer);

[[noreturn]] void fatal_call(const CallError& error);
QString error_text(const CallError& error);

template <class T, class Call, class Lift>
CoreResult<T> throwing_call(Call&& call, Lift&& lift) {
  CallStatus status{0, {0, 0, nullptr}};
  auto raw = call(&status);
  if (auto error = status_error(status, true)) return std::unexpected(*error);
  auto lifted = lift(raw);
  if (!lifted) return std::unexpected(CallError(lifted.error()));
  return std::move(*lifted);
}

template <class Call>
CoreResult<void> throwing_call_void(Call&& call) {
  CallStatus status{0, {0, 0, nullptr}};
  call(&status);
  if (auto error = status_error(status, true)) return std::unexpected(*error);
  return {};
}

template <class T, class Call, class Lift>
T must_succeed_call(Call&& call, Lift&& lift) {
  CallStatus status{0, {0, 0, nullptr}};
  auto raw = call(&status);
  if (auto error = status_error(status, false)) fatal_call(*error);
  auto lifted = lift(raw);
  if (!lifted) fatal_call(lifted.error());
  return std::move(*lifted);
}

template <class Call>
void must_succeed_call_void(Call&& call) {
  CallStatus status{0, {0, 0, nullptr}};
  call(&status);
  if (auto error = status_error(status, false)) fatal_call(*error);
}

template <class T>
std::expected<T, InterfaceError> lift_value(CoreBuffer buffer) {
  CoreBufferReader reader(buffer.data, static_cast<std::int64_t>(buffer.len));
  T value{};
  auto read = read_into(reader, value);
  const bool complete = reader.offset() == reader.count();
  free_buffer(buffer);
  if (!read) return std::unexpected(read.error());
  if (!complete) return std::unexpected(InterfaceError::of(InterfaceError::Case::IncompleteData));
  return value;
}

}  // namespace kirova::core
