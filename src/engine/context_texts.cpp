// Hands out the embedded context texts.
#include "engine/context_texts.h"

#include <cstddef>

namespace kirova::engine {
namespace internal {
extern const unsigned char context_schema_bytes[];
extern const std::size_t context_schema_bytes_size;
extern const unsigned char sample_context_bytes[];
extern const std::size_t sample_context_bytes_size;
}  // namespace internal

std::string context_schema() {
  return std::string(reinterpret_cast<const char*>(internal::context_schema_bytes),
                     internal::context_schema_bytes_size);
}

std::string sample_context() {
  return std::string(reinterpret_cast<const char*>(internal::sample_context_bytes),
                     internal::sample_context_bytes_size);
}

}  // namespace kirova::engine
