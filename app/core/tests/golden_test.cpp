// The application's writers and readers against bytes written out by hand: the same worked examples as
// the core's test, the enum and optional failures, equality and hashing of the mirrors, the timestamp
// bounds, and a round trip through the linked core.
#include <gtest/gtest.h>

#include <QDateTime>

#include "core/call.h"

namespace kirova::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <class T>
Bytes bytes_of(const T& value) {
  CoreBufferWriter writer;
  write(writer, value);
  const QByteArray& raw = writer.bytes();
  return Bytes(raw.begin(), raw.end());
}

template <class T>
std::expected<T, InterfaceError> read_whole(const Bytes& bytes) {
  CoreBufferReader reader(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  T value{};
  if (auto read = read_into(reader, value); !read) return std::unexpected(read.error());
  if (reader.offset() != reader.count())
    return std::unexpected(InterfaceError::of(InterfaceError::Case::IncompleteData));
  return value;
}

Bytes timestamp_bytes(double seconds) {
  CoreBufferWriter writer;
  write_timestamp(writer, seconds);
  return Bytes(writer.bytes().begin(), writer.bytes().end());
}

TEST(Golden, WorkedExamples) {
  EXPECT_EQ(bytes_of(KirovaError{"abc"}), (Bytes{0, 0, 0, 1, 0, 0, 0, 3, 'a', 'b', 'c'}));
  EXPECT_EQ(read_whole<KirovaError>({0, 0, 0, 1, 0, 0, 0, 3, 'a', 'b', 'c'}), KirovaError{"abc"});
  EXPECT_EQ(bytes_of(std::optional<quint16>(8080)), (Bytes{1, 0x1F, 0x90}));
  EXPECT_EQ(bytes_of(std::optional<quint16>()), (Bytes{0}));
  EXPECT_EQ(bytes_of(SessionFilter{.hours = 2.0, .agents = std::nullopt}),
            (Bytes{0x40, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(timestamp_bytes(1.5), (Bytes{0, 0, 0, 0, 0, 0, 0, 1, 0x1D, 0xCD, 0x65, 0x00}));
  EXPECT_EQ(timestamp_bytes(-1.5),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1D, 0xCD, 0x65, 0x00}));
  for (double t : {1.5, -1.5}) {
    auto bytes = timestamp_bytes(t);
    CoreBufferReader reader(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(read_timestamp(reader), t);
  }
}

TEST(Golden, HalfASecondBeforeTheEpochIsWrittenAsTheCoreWritesIt) {
  // The same bytes as the core's row: seconds 0 carries no sign, so it reads back after the epoch.
  const Bytes bytes = timestamp_bytes(-0.5);
  EXPECT_EQ(bytes, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x1D, 0xCD, 0x65, 0x00}));
  CoreBufferReader reader(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(read_timestamp(reader), 0.5);
}

TEST(Golden, CastPhaseVariants) {
  const auto failed = CastPhase{CastPhase::Failed{FailReason{FailReason::StoppedOnTv{}}}};
  EXPECT_EQ(bytes_of(failed), (Bytes{0, 0, 0, 4, 0, 0, 0, 1}));
  EXPECT_EQ(read_whole<CastPhase>({0, 0, 0, 4, 0, 0, 0, 1}), failed);
  EXPECT_EQ(bytes_of(CastPhase{CastPhase::Stopped{}}), (Bytes{0, 0, 0, 6}));
  const auto off = CastPhase{CastPhase::ScheduledOff{"07:00"}};
  EXPECT_EQ(bytes_of(off), (Bytes{0, 0, 0, 5, 0, 0, 0, 5, '0', '7', ':', '0', '0'}));
  EXPECT_EQ(read_whole<CastPhase>(bytes_of(off)), off);
}

TEST(Golden, EmptyTextsAndCollections) {
  EXPECT_EQ(bytes_of(QString()), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(bytes_of(QList<QString>()), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(bytes_of(QHash<QString, QString>()), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(bytes_of(DateTimeFormat{}), Bytes(32, 0));
  EXPECT_EQ(bytes_of(SessionFilter{.hours = 0, .agents = QList<QString>{}}),
            (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(bytes_of(RemoteHost{.alias = "", .enabled = true}), (Bytes{0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(bytes_of(RemoteHost{.alias = "", .enabled = true, .port = 22}),
            (Bytes{0, 0, 0, 0, 1, 1, 0, 22, 0}));
}

TEST(Golden, ReadFailures) {
  using Case = InterfaceError::Case;
  struct Row {
    const char* what;
    std::expected<CastStatus, InterfaceError> read;
    Case expected;
  };
  const Row rows[] = {
      {"variant 0", read_whole<CastStatus>({0, 0, 0, 0}), Case::UnexpectedEnumCase},
      {"variant past the last", read_whole<CastStatus>({0, 0, 0, 7}), Case::UnexpectedEnumCase},
      {"nested reason 4", read_whole<CastStatus>({0, 0, 0, 4, 0, 0, 0, 4}), Case::UnexpectedEnumCase},
      {"ends inside", read_whole<CastStatus>({0, 0, 0, 1, 0, 0, 0, 9, 'x'}), Case::BufferOverflow},
  };
  for (const auto& row : rows) {
    ASSERT_FALSE(row.read) << row.what;
    EXPECT_EQ(row.read.error().kind, row.expected) << row.what;
  }
  EXPECT_EQ(read_whole<std::optional<QString>>({2}).error().kind, Case::UnexpectedOptionalTag);
  EXPECT_EQ(read_whole<KirovaError>({0, 0, 0, 2}).error().kind, Case::UnexpectedEnumCase);
  EXPECT_EQ(read_whole<CheckLevel>({0, 0, 0, 3}).error().kind, Case::UnexpectedEnumCase);
  EXPECT_EQ(read_whole<HostCheckOutcome>({0, 0, 0, 7}).error().kind, Case::UnexpectedEnumCase);
  // A bool byte of 2 reads as true here; invalid UTF-8 is replaced, never refused.
  EXPECT_EQ(read_whole<bool>({2}), true);
  EXPECT_EQ(read_whole<QString>({0, 0, 0, 2, 'a', 0xFF}), QString::fromUtf8("a\xEF\xBF\xBD"));
  using StringHash = QHash<QString, QString>;
  const StringHash later{{"k", "b"}};
  EXPECT_EQ(read_whole<StringHash>(
                {0, 0, 0, 2, 0, 0, 0, 1, 'k', 0, 0, 0, 1, 'a', 0, 0, 0, 1, 'k', 0, 0, 0, 1, 'b'}),
            later);
}

TEST(Golden, EqualityAndHashing) {
  QHash<QString, QString> one, other;
  one.insert("a", "1");
  one.insert("b", "2");
  other.insert("b", "2");
  other.insert("a", "1");
  const FaceSelection left{.face_id = "clock", .options = one};
  const FaceSelection right{.face_id = "clock", .options = other};
  EXPECT_EQ(left, right);
  EXPECT_EQ(qHash(left), qHash(right));
  EXPECT_NE(left, (FaceSelection{.face_id = "clock"}));
  EXPECT_EQ(qHash(SessionFilter{.hours = 0.0}), qHash(SessionFilter{.hours = -0.0}));
  EXPECT_EQ(SessionFilter{.hours = 0.0}, SessionFilter{.hours = -0.0});
  EXPECT_NE(qHash(CastPhase{CastPhase::Connecting{}}), qHash(CastPhase{CastPhase::Casting{}}));
  EXPECT_EQ(KirovaError{"x"}, KirovaError{"x"});
  EXPECT_EQ(KirovaError{"x"}.description(), "KirovaError.Failed(message: \"x\")");
}

TEST(GoldenDeathTest, TimestampsAtOrPast2To63SecondsStopTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EQ(timestamp_bytes(-9223372036854774784.0).size(), 12u);  // the largest double below 2^63
  EXPECT_DEATH(timestamp_bytes(9223372036854775808.0),
               "the timestamp exceeds the bounds the interface supports");
  EXPECT_DEATH(timestamp_bytes(-9223372036854775808.0), "the timestamp exceeds the bounds");
}

TEST(Golden, AppAndCoreAgreeThroughTheLinkedCore) {
  // A date-time format the core refuses comes back as its KirovaError; one it takes, as nothing.
  auto refused = set_date_time_format(DateTimeFormat{.date_pattern = "", .time_pattern = "HH:mm"});
  ASSERT_FALSE(refused);
  ASSERT_TRUE(std::holds_alternative<KirovaError>(refused.error()));
  EXPECT_FALSE(std::get<KirovaError>(refused.error()).message.isEmpty());
  EXPECT_EQ(context_schema().left(1), "{");
  EXPECT_EQ(list_agents().size(), 2);
  EXPECT_FALSE(tv_care_options().isEmpty());
}

}  // namespace
}  // namespace kirova::core
