// Shares grow by compare-and-swap, so concurrent readers never take more than the limit between them;
// a large share gives the heap's free pages back as it goes.
#include "mcp/message_budget.h"

#include <malloc.h>

namespace kirova::mcp {
namespace {

// A message this large leaves free pages behind in the heap that malloc keeps; giving them back
// when it goes keeps an idle server near its starting size after a burst.
constexpr std::size_t TRIM_AFTER_BYTES = 1u << 20;

}  // namespace

bool MessageBudget::Share::grow_to(std::size_t bytes) {
  if (!budget_ || bytes <= held_) return true;
  const std::size_t more = bytes - held_;
  std::size_t used = budget_->used_.load();
  do {
    if (used > budget_->limit_ || more > budget_->limit_ - used) return false;
  } while (!budget_->used_.compare_exchange_weak(used, used + more));
  held_ = bytes;
  return true;
}

void MessageBudget::Share::release() {
  if (budget_ && held_ > 0) budget_->used_.fetch_sub(held_);
  if (std::exchange(held_, 0) >= TRIM_AFTER_BYTES) ::malloc_trim(0);
}

}  // namespace kirova::mcp
