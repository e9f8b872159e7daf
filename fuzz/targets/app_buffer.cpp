// Fuzz target: the application's reads of the interface's byte form. The first byte picks a kind; a value
// that reads must read back the same from its own writing, and texts must come out valid UTF-8 whatever
// the bytes were.
#include <QDateTime>
#include <cstdio>
#include <cstdlib>

#include "core/buffer.h"
#include "fuzz_target.h"

namespace {

using namespace kirova::core;

// Aborting is how a failed check reaches the driver; the message on stderr says which check it
// was.
[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "app_buffer: %s\n", what);
  std::abort();
}

// T needs a default constructor, ==, and overloads of read_into and write. Input that doesn't read
// is no fault and ends the check.
template <class T>
void read_stable(const std::uint8_t* data, std::int64_t size) {
  CoreBufferReader reader(data, size);
  T value{};
  if (!read_into(reader, value)) return;
  if (reader.offset() > size) fault("the reader went past the end");
  CoreBufferWriter writer;
  write(writer, value);
  const QByteArray& bytes = writer.bytes();
  CoreBufferReader second(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size());
  T copy{};
  // The comparison is with the writer's bytes, not the input, so input may spell a value
  // differently from the writer. The offset test catches written bytes that the second read leaves
  // over.
  if (!read_into(second, copy) || second.offset() != bytes.size() || !(copy == value))
    fault("a value did not read back from its own bytes");
}

void read_text(const std::uint8_t* data, std::int64_t size) {
  CoreBufferReader reader(data, size);
  QString text;
  if (!read_into(reader, text)) return;
  // A lone surrogate can't be encoded as UTF-8, so it comes back as another character and the
  // texts differ.
  if (QString::fromUtf8(text.toUtf8()) != text) fault("a text read as invalid UTF-8");
  read_stable<QString>(data, size);
}

// Both results are dropped, so nothing here compares times; each read gets its own reader to start
// from the first byte.
void read_times(const std::uint8_t* data, std::int64_t size) {
  CoreBufferReader reader(data, size);
  QDateTime time;
  (void)read_into(reader, time);
  CoreBufferReader again(data, size);
  (void)read_timestamp(again);
}

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  // Without this, data[0] would be out of bounds and size - 1 would wrap.
  if (size == 0) return 0;
  const std::uint8_t* bytes = data + 1;
  const auto count = static_cast<std::int64_t>(size - 1);
  // The remainder is 0 to 12, and 12 takes the default: byte 20 gives 7, the times; byte 25 gives
  // 12.
  switch (data[0] % 13) {
    case 0:
      read_stable<bool>(bytes, count);
      break;
    case 1:
      read_stable<quint16>(bytes, count);
      break;
    case 2:
      read_stable<quint32>(bytes, count);
      break;
    case 3:
      read_stable<quint64>(bytes, count);
      break;
    case 4:
      read_stable<std::int32_t>(bytes, count);
      break;
    case 5:
      read_stable<QByteArray>(bytes, count);
      break;
    case 6:
      read_text(bytes, count);
      break;
    case 7:
      read_times(bytes, count);
      break;
    case 8:
      read_stable<QHash<QString, QString>>(bytes, count);
      break;
    case 9:
      read_stable<QHash<QString, QByteArray>>(bytes, count);
      break;
    case 10:
      read_stable<KirovaError>(bytes, count);
      break;
    case 11:
      read_stable<std::optional<QList<QString>>>(bytes, count);
      break;
    default:
      read_stable<QList<std::optional<QByteArray>>>(bytes, count);
      break;
  }
  return 0;
}
