// The call layer's one piece of state (the readiness outcome, behind a once-only token), the status test
// and the buffer housekeeping, each itself a must-succeed core call.
#include "core/call.h"

#include <mutex>

namespace kirova::core {
namespace {

const CoreApi* current = nullptr;

QString status_text(const CoreBuffer& buffer) {
  if (buffer.data == nullptr) return QString();
  return QString::fromUtf8(reinterpret_cast<const char*>(buffer.data), static_cast<qsizetype>(buffer.len));
}

}  // namespace

const CoreApi& api() { return current ? *current : linked_core(); }

void use_core(const CoreApi& fake) { current = &fake; }

void ensure_ready() {
  static std::once_flag once;
  std::call_once(once, [] {
    switch (check_interface(api())) {
      case 1:
        fatal(
            QStringLiteral("the core interface's contract version does not match this application's: clean "
                           "the project and build it again"));
      case 2:
        fatal(
            QStringLiteral("an interface checksum does not match between the core and this application: "
                           "clean the project and build it again"));
      default:
        break;
    }
  });
}

std::optional<CallError> status_error(CallStatus& status, bool throwing) {
  switch (static_cast<std::uint8_t>(status.code)) {
    case 0:
      return std::nullopt;
    case 1: {
      if (!throwing) {
        free_buffer(status.error_buf);
        return CallError(InterfaceError::of(InterfaceError::Case::UnexpectedCallError));
      }
      auto error = lift_value<KirovaError>(status.error_buf);
      if (!error) return CallError(error.error());
      return CallError(*error);
    }
    case 2: {
      QString message = status.error_buf.len > 0 ? status_text(status.error_buf)
                                                 : QStringLiteral("The core panicked without a message");
      free_buffer(status.error_buf);
      return CallError(InterfaceError::panic(std::move(message)));
    }
    case 3:
      fatal(QStringLiteral("Cancellation not supported yet"));
    default:
      return CallError(InterfaceError::of(InterfaceError::Case::UnexpectedCallStatusCode));
  }
}

std::expected<QString, InterfaceError> lift_text(CoreBuffer buffer) {
  QString text = status_text(buffer);
  free_buffer(buffer);
  return text;
}

CoreBuffer lower_text(const QString& text) { return lower_bytes(text.toUtf8()); }

CoreBuffer lower_bytes(const QByteArray& bytes) {
  const BorrowedBytes borrowed{length_of(bytes.size()),
                               reinterpret_cast<const std::uint8_t*>(bytes.constData())};
  ensure_ready();
  return must_succeed_call<CoreBuffer>(
      [&](CallStatus* status) { return api().buffer_from_bytes(borrowed, status); },
      [](CoreBuffer buffer) { return std::expected<CoreBuffer, InterfaceError>(buffer); });
}

void free_buffer(CoreBuffer buffer) {
  ensure_ready();
  CallStatus status{0, {0, 0, nullptr}};
  api().buffer_free(buffer, &status);
  // Not through status_error: a failing free would free its own error buffer again and again.
  if (status.code != 0)
    fatal(QStringLiteral("freeing a core buffer failed: ") + status_text(status.error_buf));
}

QString error_text(const CallError& error) {
  if (const auto* core = std::get_if<KirovaError>(&error)) return core->description();
  return std::get<InterfaceError>(error).description();
}

void fatal_call(const CallError& error) { fatal(error_text(error)); }

}  // namespace kirova::core
