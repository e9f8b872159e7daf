// A value and the one mutex that guards it: writers hold the lock through a Locked handle, readers take
// a copy or look at it under the lock.
#pragma once

#include <mutex>
#include <utility>

namespace kirova::base {

template <class T>
class Guarded {
 public:
  // The value with the lock held; the lock goes with the handle.
  class Locked {
   public:
    T& operator*() { return *value_; }
    T* operator->() { return value_; }

   protected:
    Locked(Locked&&) noexcept = default;

   private:
    friend class Guarded;
    Locked(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  explicit Guarded(T first) : value_(std::move(first)) {}

  Locked lock() { return Locked(mutex_, value_); }

  T copy() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  // What `look` makes of the value under the lock, for reading a part without copying the whole.
  template <class Look>
  auto read(Look&& look) const {
    std::lock_guard lock(mutex_);
    return std::forward<Look>(look)(std::as_const(value_));
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

}  // namespace kirova::base
