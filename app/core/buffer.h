// The application's side of the interface's byte form: the reader of a returned buffer, the writer of an
// argument, InterfaceError, KirovaError, and the typed reads and writes of every kind of value.
#pragma once

#include <kirova/kirova.h>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <expected>
#include <optional>
#include <type_traits>
#include <variant>

namespace kirova::core {

// The call layer's own error: the core panicked, or a value did not read.
struct InterfaceError {
  enum class Case {
    CorePanic,
    BufferOverflow,
    IncompleteData,
    UnexpectedOptionalTag,
    UnexpectedEnumCase,
    UnexpectedNullPointer,
    UnexpectedCallStatusCode,
    UnexpectedCallError,
    UnexpectedStaleHandle,
  };
  Case kind = Case::CorePanic;
  QString message;  // only for CorePanic

  static InterfaceError of(Case kind) { return InterfaceError{kind, {}}; }
  static InterfaceError panic(QString message) { return InterfaceError{Case::CorePanic, std::move(message)}; }
  // What a window shows for it.
  QString description() const;
  bool operator==(const InterfaceError&) const = default;
};

// The core's one error: the case Failed with a message written for people.
struct KirovaError {
  QString message;
  // The debug rendering, not the bare message: code that shows a failure takes `message`.
  QString description() const;
  bool operator==(const KirovaError&) const = default;
};
size_t qHash(const KirovaError& value, size_t seed = 0);

using CallError = std::variant<KirovaError, InterfaceError>;
template <class T>
using CoreResult = std::expected<T, CallError>;

using Read = std::expected<void, InterfaceError>;

#define KIROVA_READ(expr)                                                                                   \
  do {                                                                                                      \
    if (auto kirova_read_ = (expr); !kirova_read_) return std::unexpected(std::move(kirova_read_).error()); \
  } while (false)

// The bytes of one returned buffer, viewed where they lie.
class CoreBufferReader {
 public:
  CoreBufferReader(const std::uint8_t* data, std::int64_t count) : data_(data), count_(count) {}

  std::expected<const std::uint8_t*, InterfaceError> take(std::int64_t n);
  std::int64_t offset() const { return offset_; }
  std::int64_t count() const { return count_; }

 private:
  const std::uint8_t* data_;
  std::int64_t count_;
  std::int64_t offset_ = 0;
};

class CoreBufferWriter {
 public:
  void append(const void* bytes, std::size_t count);
  const QByteArray& bytes() const { return bytes_; }

 private:
  QByteArray bytes_;
};

Read read_into(CoreBufferReader& r, bool& out);
Read read_into(CoreBufferReader& r, quint16& out);
Read read_into(CoreBufferReader& r, quint32& out);
Read read_into(CoreBufferReader& r, quint64& out);
Read read_into(CoreBufferReader& r, std::int32_t& out);
Read read_into(CoreBufferReader& r, double& out);
Read read_into(CoreBufferReader& r, QString& out);
Read read_into(CoreBufferReader& r, QByteArray& out);
Read read_into(CoreBufferReader& r, QDateTime& out);
Read read_into(CoreBufferReader& r, QHash<QString, QString>& out);
Read read_into(CoreBufferReader& r, QHash<QString, QByteArray>& out);
Read read_into(CoreBufferReader& r, KirovaError& out);
template <class T>
Read read_into(CoreBufferReader& r, std::optional<T>& out);
template <class T>
Read read_into(CoreBufferReader& r, QList<T>& out);

void write(CoreBufferWriter& w, bool value);
void write(CoreBufferWriter& w, quint16 value);
void write(CoreBufferWriter& w, quint32 value);
void write(CoreBufferWriter& w, quint64 value);
void write(CoreBufferWriter& w, std::int32_t value);
void write(CoreBufferWriter& w, double value);
void write(CoreBufferWriter& w, const QString& value);
void write(CoreBufferWriter& w, const QByteArray& value);
void write(CoreBufferWriter& w, const QDateTime& value);
void write(CoreBufferWriter& w, const QHash<QString, QString>& value);
void write(CoreBufferWriter& w, const QHash<QString, QByteArray>& value);
void write(CoreBufferWriter& w, const KirovaError& value);
template <class T>
void write(CoreBufferWriter& w, const std::optional<T>& value);
template <class T>
void write(CoreBufferWriter& w, const QList<T>& value);

// A timestamp from seconds since the epoch; whole seconds at or past 2^63 stop the process.
void write_timestamp(CoreBufferWriter& w, double seconds);
// Seconds since the epoch, as the form reads: the nanoseconds count away from the epoch when negative.
std::expected<double, InterfaceError> read_timestamp(CoreBufferReader& r);

// A length or count for the form; past the signed 32-bit range the process stops.
std::int32_t length_of(qsizetype count);
std::expected<qsizetype, InterfaceError> read_count(CoreBufferReader& r);

// Stops the process, showing `text`.
[[noreturn]] void fatal(const QString& text);

template <class T>
Read read_into(CoreBufferReader& r, std::optional<T>& out) {
  auto tag = r.take(1);
  if (!tag) return std::unexpected(tag.error());
  if (**tag == 0) {
    out.reset();
    return {};
  }
  if (**tag != 1) return std::unexpected(InterfaceError::of(InterfaceError::Case::UnexpectedOptionalTag));
  T value{};
  KIROVA_READ(read_into(r, value));
  out = std::move(value);
  return {};
}

template <class T>
Read read_into(CoreBufferReader& r, QList<T>& out) {
  auto count = read_count(r);
  if (!count) return std::unexpected(count.error());
  out.clear();
  for (qsizetype i = 0; i < *count; ++i) {
    T value{};
    KIROVA_READ(read_into(r, value));
    out.push_back(std::move(value));
  }
  return {};
}

template <class T>
void write(CoreBufferWriter& w, const std::optional<T>& value) {
  write(w, value.has_value());
  if (value) write(w, *value);
}

template <class T>
void write(CoreBufferWriter& w, const QList<T>& value) {
  write(w, length_of(value.size()));
  for (const auto& element : value) write(w, element);
}

// Hashes in the interface's order: numbers and texts by Qt's hash, sequences by count then elements,
// maps order-independently, optionals by presence then value.
size_t hash_value(double value, size_t seed);
template <class T>
size_t hash_value(const T& value, size_t seed) {
  size_t own = 0;
  if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    own = ::qHash(static_cast<quint64>(value), 0);
  } else {
    using ::qHash;
    own = qHash(value, 0);
  }
  return seed ^ (own + 0x9e3779b9 + (seed << 6) + (seed >> 2));
}
template <class T>
size_t hash_value(const std::optional<T>& value, size_t seed) {
  seed = hash_value(value.has_value(), seed);
  return value ? hash_value(*value, seed) : seed;
}
template <class T>
size_t hash_value(const QList<T>& value, size_t seed) {
  seed = hash_value(value.size(), seed);
  for (const auto& element : value) seed = hash_value(element, seed);
  return seed;
}
template <class V>
size_t hash_value(const QHash<QString, V>& value, size_t seed) {
  size_t entries = 0;
  for (auto it = value.begin(); it != value.end(); ++it)
    entries ^= hash_value(it.value(), hash_value(it.key(), 0));
  return hash_value(entries, seed);
}

}  // namespace kirova::core
