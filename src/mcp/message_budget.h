// The bytes of messages the face tools server holds while it reads and answers them, shared by every
// connection of both transports, so many clients sending large messages at once can't exhaust memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace kirova::mcp {

class MessageBudget {
 public:
  explicit MessageBudget(std::size_t limit) : limit_(limit) {}

  // One message's part of the budget: grown as the message is read, given back when it goes, after
  // the message itself (declare the share first).
  class Share {
   public:
    Share() = default;
    explicit Share(std::shared_ptr<MessageBudget> budget) : budget_(std::move(budget)) {}
    Share(Share&& other) noexcept : budget_(std::move(other.budget_)), held_(std::exchange(other.held_, 0)) {}
    Share& operator=(Share&&) = delete;
    ~Share() { release(); }

    // Holds `bytes` in all; false, holding what it held, when the budget can't spare the rest. A share
    // of no budget always grows.
    bool grow_to(std::size_t bytes);
    void release();

   private:
    std::shared_ptr<MessageBudget> budget_;
    std::size_t held_ = 0;
  };

  std::size_t limit() const { return limit_; }
  std::size_t in_use() const { return used_.load(); }

 private:
  std::atomic<std::size_t> used_{0};
  const std::size_t limit_;
};

// A share of `budget`, or of none.
inline MessageBudget::Share share_of(const std::shared_ptr<MessageBudget>& budget) {
  return budget ? MessageBudget::Share(budget) : MessageBudget::Share();
}

}  // namespace kirova::mcp
