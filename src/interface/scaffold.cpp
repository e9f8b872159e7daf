// The buffer exports and the scaffolding's pieces that aren't templates: buffer checks and allocation,
// the call status, and the argument buffers.
#include "interface/scaffold.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kirova::interface {

std::optional<std::string> broken_rule(const CoreBuffer& buffer) {
  if (buffer.data == nullptr && (buffer.capacity != 0 || buffer.len != 0))
    return "CoreBuffer has null data but a capacity or len other than 0";
  if (buffer.len > buffer.capacity) return "CoreBuffer len exceeds its capacity";
  return std::nullopt;
}

namespace {

CoreBuffer allocate(std::uint64_t size) {
  if (size == 0) return EMPTY_BUFFER;
  auto* data = static_cast<std::uint8_t*>(std::calloc(size, 1));
  if (data == nullptr) throw std::bad_alloc();
  return CoreBuffer{size, size, data};
}

}  // namespace

CoreBuffer buffer_of(std::span<const std::uint8_t> bytes) {
  CoreBuffer buffer = allocate(bytes.size());
  if (!bytes.empty()) std::memcpy(buffer.data, bytes.data(), bytes.size());
  return buffer;
}

CoreBuffer buffer_of(std::string_view text) {
  return buffer_of(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void release_buffer(const CoreBuffer& buffer) { std::free(buffer.data); }

void set_declared(CallStatus* status, const std::string& message) noexcept {
  status->code = KIROVA_CALL_ERROR;
  try {
    status->error_buf = lowered(wire::KirovaError{message});
  } catch (...) {
    // Not even the error could be written: report a panic without a message.
    status->code = KIROVA_CALL_UNEXPECTED_ERROR;
    status->error_buf = EMPTY_BUFFER;
  }
}

void set_panic(CallStatus* status, std::string_view message) noexcept {
  status->code = KIROVA_CALL_UNEXPECTED_ERROR;
  try {
    status->error_buf = buffer_of(message);
  } catch (...) {
    status->error_buf = EMPTY_BUFFER;
  }
}

ArgBuffers::ArgBuffers(std::initializer_list<CoreBuffer*> buffers)
    : buffers_(buffers.begin(), buffers.end()), owned_(buffers.size(), true) {}

ArgBuffers::~ArgBuffers() { release(); }

std::optional<std::string> ArgBuffers::broken_rule() {
  std::optional<std::string> first;
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    if (auto rule = interface::broken_rule(*buffers_[i])) {
      owned_[i] = false;
      if (!first) first = std::move(rule);
    }
  }
  return first;
}

std::string ArgBuffers::text(std::size_t index) const {
  const CoreBuffer& buffer = *buffers_[index];
  return std::string(reinterpret_cast<const char*>(buffer.data), buffer.len);
}

void ArgBuffers::release() {
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    if (owned_[i]) release_buffer(*buffers_[i]);
    owned_[i] = false;
  }
}

}  // namespace kirova::interface

using namespace kirova::interface;

extern "C" {

CoreBuffer kirova_buffer_alloc(uint64_t size, CallStatus* out_status) {
  return run_export<CoreBuffer>(out_status, [&]() -> Outcome<CoreBuffer> { return allocate(size); });
}

CoreBuffer kirova_buffer_from_bytes(BorrowedBytes bytes, CallStatus* out_status) {
  return run_export<CoreBuffer>(out_status, [&]() -> Outcome<CoreBuffer> {
    if (bytes.len < 0) return Panic{"bytes length negative or overflowed"};
    if (bytes.data == nullptr && bytes.len != 0)
      return Panic{"BorrowedBytes has null data but a len other than 0"};
    return buffer_of(std::span(bytes.data, static_cast<std::size_t>(bytes.len)));
  });
}

void kirova_buffer_free(CoreBuffer buffer, CallStatus* out_status) {
  run_export<void>(out_status, [&]() -> Outcome<void> {
    if (auto rule = broken_rule(buffer)) return Panic{*rule};
    release_buffer(buffer);
    return std::monostate{};
  });
}

CoreBuffer kirova_buffer_reserve(CoreBuffer buffer, uint64_t additional, CallStatus* out_status) {
  return run_export<CoreBuffer>(out_status, [&]() -> Outcome<CoreBuffer> {
    if (auto rule = broken_rule(buffer)) return Panic{*rule};
    if (buffer.capacity - buffer.len >= additional) return buffer;
    // The buffer is consumed whatever happens, so a failure frees it rather than leaving it to nobody.
    if (additional > UINT64_MAX - buffer.len) {
      release_buffer(buffer);
      return Panic{"len and additional overflow a buffer's capacity"};
    }
    const std::uint64_t capacity = buffer.len + additional;
    auto* data = static_cast<std::uint8_t*>(std::realloc(buffer.data, capacity));
    if (data == nullptr) {
      release_buffer(buffer);
      throw std::bad_alloc();
    }
    return CoreBuffer{capacity, buffer.len, data};
  });
}

}  // extern "C"
