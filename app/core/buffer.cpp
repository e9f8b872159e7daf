// The application's byte-level reads and writes of the interface's form, big-endian; texts decode with
// every invalid UTF-8 sequence replaced, so reading a text never fails here.
#include "core/buffer.h"

#include <QtEndian>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kirova::core {

QString InterfaceError::description() const {
  switch (kind) {
    case Case::CorePanic:
      return message;
    case Case::BufferOverflow:
      return QStringLiteral("Reading the requested value would read past the end of the buffer");
    case Case::IncompleteData:
      return QStringLiteral("The buffer still has data after lifting its containing value");
    case Case::UnexpectedOptionalTag:
      return QStringLiteral("Unexpected optional tag; should be 0 or 1");
    case Case::UnexpectedEnumCase:
      return QStringLiteral("Raw enum value doesn't match any cases");
    case Case::UnexpectedNullPointer:
      return QStringLiteral("Raw pointer value was null");
    case Case::UnexpectedCallStatusCode:
      return QStringLiteral("The call status code was not one of the known codes");
    case Case::UnexpectedCallError:
      return QStringLiteral("CALL_ERROR but no errorClass specified");
    case Case::UnexpectedStaleHandle:
      break;
  }
  return QStringLiteral("The object in the handle map has been dropped already");
}

QString KirovaError::description() const {
  QString quoted = message;
  quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
  return QStringLiteral("KirovaError.Failed(message: \"%1\")").arg(quoted);
}

size_t qHash(const KirovaError& value, size_t seed) { return hash_value(value.message, seed); }

size_t hash_value(double value, size_t seed) {
  // 0 and -0 are equal, so they hash alike.
  return hash_value(value == 0.0 ? quint64{0} : std::bit_cast<quint64>(value), seed);
}

void fatal(const QString& text) {
  std::fprintf(stderr, "kirova: %s\n", text.toUtf8().constData());
  std::fflush(stderr);
  std::abort();
}

std::expected<const std::uint8_t*, InterfaceError> CoreBufferReader::take(std::int64_t n) {
  if (n < 0 || offset_ + n > count_)
    return std::unexpected(InterfaceError::of(InterfaceError::Case::BufferOverflow));
  const std::uint8_t* at = data_ + offset_;
  offset_ += n;
  return at;
}

void CoreBufferWriter::append(const void* bytes, std::size_t count) {
  bytes_.append(static_cast<const char*>(bytes), static_cast<qsizetype>(count));
}

namespace {

template <class U>
std::expected<U, InterfaceError> read_number(CoreBufferReader& r) {
  auto at = r.take(sizeof(U));
  if (!at) return std::unexpected(at.error());
  return qFromBigEndian<U>(*at);
}

template <class U>
void write_number(CoreBufferWriter& w, U value) {
  std::uint8_t bytes[sizeof(U)];
  qToBigEndian<U>(value, bytes);
  w.append(bytes, sizeof(U));
}

template <class U, class T>
Read read_as(CoreBufferReader& r, T& out) {
  auto value = read_number<U>(r);
  if (!value) return std::unexpected(value.error());
  out = static_cast<T>(*value);
  return {};
}

}  // namespace

std::int32_t length_of(qsizetype count) {
  if (count > std::numeric_limits<std::int32_t>::max())
    fatal(
        QStringLiteral("a value of %1 bytes or elements is longer than the interface can carry").arg(count));
  return static_cast<std::int32_t>(count);
}

std::expected<qsizetype, InterfaceError> read_count(CoreBufferReader& r) {
  auto count = read_number<std::int32_t>(r);
  if (!count) return std::unexpected(count.error());
  // The core never writes a negative count; reading one as a count past the end reports it.
  if (*count < 0) return std::unexpected(InterfaceError::of(InterfaceError::Case::BufferOverflow));
  return *count;
}

Read read_into(CoreBufferReader& r, bool& out) {
  auto at = r.take(1);
  if (!at) return std::unexpected(at.error());
  out = **at != 0;  // any byte but 0 reads as true on this side
  return {};
}

Read read_into(CoreBufferReader& r, quint16& out) { return read_as<quint16>(r, out); }
Read read_into(CoreBufferReader& r, quint32& out) { return read_as<quint32>(r, out); }
Read read_into(CoreBufferReader& r, quint64& out) { return read_as<quint64>(r, out); }
Read read_into(CoreBufferReader& r, std::int32_t& out) { return read_as<std::int32_t>(r, out); }

Read read_into(CoreBufferReader& r, double& out) {
  quint64 bits = 0;
  KIROVA_READ(read_into(r, bits));
  out = std::bit_cast<double>(bits);
  return {};
}

Read read_into(CoreBufferReader& r, QString& out) {
  auto count = read_count(r);
  if (!count) return std::unexpected(count.error());
  auto at = r.take(*count);
  if (!at) return std::unexpected(at.error());
  out = QString::fromUtf8(reinterpret_cast<const char*>(*at), *count);
  return {};
}

Read read_into(CoreBufferReader& r, QByteArray& out) {
  auto count = read_count(r);
  if (!count) return std::unexpected(count.error());
  auto at = r.take(*count);
  if (!at) return std::unexpected(at.error());
  out = QByteArray(reinterpret_cast<const char*>(*at), *count);
  return {};
}

std::expected<double, InterfaceError> read_timestamp(CoreBufferReader& r) {
  auto seconds = read_number<qint64>(r);
  if (!seconds) return std::unexpected(seconds.error());
  auto nanos = read_number<quint32>(r);
  if (!nanos) return std::unexpected(nanos.error());
  const double fraction = static_cast<double>(*nanos) / 1e9;
  return static_cast<double>(*seconds) + (*seconds >= 0 ? fraction : -fraction);
}

Read read_into(CoreBufferReader& r, QDateTime& out) {
  auto seconds = read_timestamp(r);
  if (!seconds) return std::unexpected(seconds.error());
  out = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(*seconds * 1000.0)), Qt::UTC);
  return {};
}

template <class V>
static Read read_map(CoreBufferReader& r, QHash<QString, V>& out) {
  auto count = read_count(r);
  if (!count) return std::unexpected(count.error());
  out.clear();
  for (qsizetype i = 0; i < *count; ++i) {
    QString key;
    V value{};
    KIROVA_READ(read_into(r, key));
    KIROVA_READ(read_into(r, value));
    out.insert(key, value);  // a key sent twice keeps the later value
  }
  return {};
}

Read read_into(CoreBufferReader& r, QHash<QString, QString>& out) { return read_map(r, out); }
Read read_into(CoreBufferReader& r, QHash<QString, QByteArray>& out) { return read_map(r, out); }

Read read_into(CoreBufferReader& r, KirovaError& out) {
  std::int32_t variant = 0;
  KIROVA_READ(read_into(r, variant));
  if (variant != 1) return std::unexpected(InterfaceError::of(InterfaceError::Case::UnexpectedEnumCase));
  return read_into(r, out.message);
}

void write(CoreBufferWriter& w, bool value) {
  const std::uint8_t byte = value ? 1 : 0;
  w.append(&byte, 1);
}

void write(CoreBufferWriter& w, quint16 value) { write_number(w, value); }
void write(CoreBufferWriter& w, quint32 value) { write_number(w, value); }
void write(CoreBufferWriter& w, quint64 value) { write_number(w, value); }
void write(CoreBufferWriter& w, std::int32_t value) { write_number(w, value); }
void write(CoreBufferWriter& w, double value) { write_number(w, std::bit_cast<quint64>(value)); }

void write(CoreBufferWriter& w, const QString& value) {
  const QByteArray utf8 = value.toUtf8();
  write(w, length_of(utf8.size()));
  w.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

void write(CoreBufferWriter& w, const QByteArray& value) {
  write(w, length_of(value.size()));
  w.append(value.constData(), static_cast<std::size_t>(value.size()));
}

void write_timestamp(CoreBufferWriter& w, double t) {
  const double sign = t >= 0 ? 1.0 : -1.0;
  const double magnitude = std::fabs(t);
  const double whole = std::floor(magnitude);
  // 2^63 itself doesn't fit the signed seconds field either, so it is refused too.
  if (!(whole < 9223372036854775808.0))
    fatal(QStringLiteral("the timestamp exceeds the bounds the interface supports"));
  const auto seconds = static_cast<qint64>(sign * whole);
  const auto nanos = static_cast<quint32>((magnitude - whole) * 1e9);
  write_number(w, seconds);
  write_number(w, nanos);
}

void write(CoreBufferWriter& w, const QDateTime& value) {
  write_timestamp(w, static_cast<double>(value.toMSecsSinceEpoch()) / 1000.0);
}

template <class V>
static void write_map(CoreBufferWriter& w, const QHash<QString, V>& value) {
  write(w, length_of(value.size()));
  for (auto it = value.begin(); it != value.end(); ++it) {
    write(w, it.key());
    write(w, it.value());
  }
}

void write(CoreBufferWriter& w, const QHash<QString, QString>& value) { write_map(w, value); }
void write(CoreBufferWriter& w, const QHash<QString, QByteArray>& value) { write_map(w, value); }

void write(CoreBufferWriter& w, const KirovaError& value) {
  write(w, std::int32_t{1});
  write(w, value.message);
}

}  // namespace kirova::core
