// The error chain and its text.
#include "base/error.h"

#include <cstring>

namespace kirova::base {

Error::Error(std::string cause) { chain_.push_back(std::move(cause)); }

Error Error::tagged(std::string tag, std::string cause) {
  Error error(std::move(cause));
  error.tag_ = std::move(tag);
  return error;
}

Error& Error::context(std::string text) & {
  chain_.insert(chain_.begin(), std::move(text));
  return *this;
}

Error&& Error::context(std::string text) && {
  chain_.insert(chain_.begin(), std::move(text));
  return std::move(*this);
}

std::string errno_text(int number) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling the buffer.
  return strerror_r(number, buffer, sizeof buffer);
}

Error errno_error(int number) { return Error(errno_text(number)); }

Error system_error(const std::error_code& code) { return Error(code.message()); }

std::string Error::to_string() const {
  std::string text;
  for (std::size_t i = 0; i < chain_.size(); ++i) {
    if (i > 0) text += ": ";
    text += chain_[i];
  }
  return text;
}

}  // namespace kirova::base
