// What every export of the core does around its operation: the boundary that turns any exception into
// status 2, the argument buffers and their lifting, the counted handles, and the result's lowering.
#pragma once

#include <kirova/kirova.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "interface/generated.h"
#include "interface/wire_io.h"

namespace kirova::interface {

// ---- buffers -----------------------------------------------------------------------------------

inline constexpr CoreBuffer EMPTY_BUFFER{0, 0, nullptr};

// The rule a buffer breaks, or nothing.
std::optional<std::string> broken_rule(const CoreBuffer& buffer);
// A buffer of the core's allocator holding these bytes (empty bytes allocate nothing).
CoreBuffer buffer_of(std::span<const std::uint8_t> bytes);
CoreBuffer buffer_of(std::string_view text);
void release_buffer(const CoreBuffer& buffer);

// ---- outcomes ----------------------------------------------------------------------------------

struct Declared {
  std::string message;  // KirovaError Failed
};
struct Panic {
  std::string message;
};

template <class T>
using Outcome = std::variant<std::conditional_t<std::is_void_v<T>, std::monostate, T>, Declared, Panic>;

void set_declared(CallStatus* status, const std::string& message) noexcept;
void set_panic(CallStatus* status, std::string_view message) noexcept;

template <class R, class Body>
R run_export(CallStatus* status, Body&& body) noexcept {
  try {
    auto outcome = body();
    if (outcome.index() == 0) {
      if constexpr (std::is_void_v<R>) {
        return;
      } else {
        return std::move(std::get<0>(outcome));
      }
    }
    if (auto* declared = std::get_if<Declared>(&outcome)) {
      set_declared(status, declared->message);
    } else {
      set_panic(status, std::get<Panic>(outcome).message);
    }
  } catch (const std::exception& e) {
    set_panic(status, e.what());
  } catch (...) {
    set_panic(status, "Unknown panic!");
  }
  if constexpr (std::is_same_v<R, CoreBuffer>) {
    return EMPTY_BUFFER;
  } else if constexpr (!std::is_void_v<R>) {
    return R{0};
  }
}

// ---- arguments ---------------------------------------------------------------------------------

// The argument buffers of one call: all of them are released when the call ends, whatever happened.
class ArgBuffers {
 public:
  ArgBuffers(std::initializer_list<CoreBuffer*> buffers);
  ~ArgBuffers();
  ArgBuffers(const ArgBuffers&) = delete;
  ArgBuffers& operator=(const ArgBuffers&) = delete;

  // The first broken invariant among them; a broken buffer is never touched, nor freed.
  std::optional<std::string> broken_rule();

  // A whole text: the bytes as they are. They are copied, since a std::string can't adopt the block.
  std::string text(std::size_t index) const;

  // Reads argument `index` whole into `out`; on failure the text the call reports.
  template <class T>
  std::optional<std::string> lift(std::size_t index, std::string_view name, T& out) const {
    const CoreBuffer& buffer = *buffers_[index];
    WireReader reader(std::span<const std::uint8_t>(buffer.data, buffer.len));
    std::optional<std::string> failure;
    if (auto read = wire::read_into(reader, out); !read) {
      failure = read.error().to_string();
    } else if (reader.left() > 0) {
      failure = "junk data left in buffer after lifting (count: " + std::to_string(reader.left()) + ")";
    }
    if (!failure) return std::nullopt;
    return "Failed to convert arg '" + std::string(name) + "':\n" + *failure;
  }

  // Frees every buffer now, before the operation runs.
  void release();

 private:
  std::vector<const CoreBuffer*> buffers_;
  std::vector<bool> owned_;
};

// ---- handles -----------------------------------------------------------------------------------

template <class T>
struct Counted {
  std::atomic<std::uint64_t> count{1};
  std::shared_ptr<T> object;
};

template <class T>
Counted<T>* counted(std::uint64_t handle) {
  return reinterpret_cast<Counted<T>*>(static_cast<std::uintptr_t>(handle));
}

template <class T>
std::uint64_t new_handle(std::shared_ptr<T> object) {
  auto* box = new Counted<T>{};
  box->object = std::move(object);
  return reinterpret_cast<std::uintptr_t>(box);
}

template <class T>
void add_reference(std::uint64_t handle) {
  const std::uint64_t before = counted<T>(handle)->count.fetch_add(1, std::memory_order_relaxed);
  if (before > static_cast<std::uint64_t>(INT64_MAX)) std::abort();
}

// The last reference destroys the object. Its stop runs first, here, so an exception from it reaches the
// export's boundary and is reported as a panic; from inside the destructor it would end the process. The
// destructor's own stop then finds nothing left to do.
template <class T>
void drop_reference(std::uint64_t handle) {
  auto* box = counted<T>(handle);
  if (box->count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  std::unique_ptr<Counted<T>> last(box);
  last->object->stop();
}

// The reference a method call was handed, released when the call ends.
template <class T>
class HandleRef {
 public:
  explicit HandleRef(std::uint64_t handle) : handle_(handle) {}
  // Reached only when the call ended early (an argument that didn't read, an exception): what the call
  // reports then is that, so a failure to stop the object on the way out is dropped.
  ~HandleRef() {
    if (handle_ == 0) return;
    try {
      drop_reference<T>(handle_);
    } catch (...) {
    }
  }
  HandleRef(const HandleRef&) = delete;
  HandleRef& operator=(const HandleRef&) = delete;
  T& operator*() const { return *counted<T>(handle_)->object; }

  // The operation's outcome, after the reference is released; a failure to stop the object is the call's
  // panic, and a result already made is freed with it.
  template <class O>
  O finish(O outcome) {
    try {
      drop_reference<T>(std::exchange(handle_, 0));
    } catch (...) {
      if constexpr (std::is_same_v<O, Outcome<CoreBuffer>>) {
        if (outcome.index() == 0) release_buffer(std::get<0>(outcome));
      }
      throw;
    }
    return outcome;
  }

 private:
  std::uint64_t handle_;
};

template <class T>
std::uint64_t clone_export(std::uint64_t handle, CallStatus* status) {
  return run_export<std::uint64_t>(status, [&]() -> Outcome<std::uint64_t> {
    add_reference<T>(handle);
    return handle;
  });
}

template <class T>
void free_export(std::uint64_t handle, CallStatus* status) {
  run_export<void>(status, [&]() -> Outcome<void> {
    drop_reference<T>(handle);
    return std::monostate{};
  });
}

// ---- results -----------------------------------------------------------------------------------

template <class T>
CoreBuffer lowered(const T& value) {
  WireWriter writer;
  wire::write(writer, value);
  return buffer_of(writer.bytes());
}

inline Outcome<void> declared(base::Result<void> result) {
  if (!result) return Declared{result.error().to_string()};
  return std::monostate{};
}

inline Outcome<CoreBuffer> done_text(const std::string& text) { return buffer_of(text); }

inline Outcome<CoreBuffer> declared_text(base::Result<std::string> result) {
  if (!result) return Declared{result.error().to_string()};
  return buffer_of(*result);
}

inline Outcome<std::uint16_t> done_number(std::uint16_t value) { return value; }

template <class T>
Outcome<CoreBuffer> done_value(const T& value) {
  return lowered(value);
}

template <class T>
Outcome<CoreBuffer> declared_value(const base::Result<T>& result) {
  if (!result) return Declared{result.error().to_string()};
  return lowered(*result);
}

template <class T>
Outcome<std::uint64_t> constructed(base::Result<std::shared_ptr<T>> result) {
  if (!result) return Declared{result.error().to_string()};
  return new_handle(std::move(*result));
}

}  // namespace kirova::interface
