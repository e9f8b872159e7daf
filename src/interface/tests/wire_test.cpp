// The core's serialised form against bytes written out by hand: the worked examples of the form, the
// variant numbers of nested enums, empty texts and collections, and the UTF-8 decoder's texts.
#include <gtest/gtest.h>

#include <chrono>

#include "interface/generated.h"

namespace kirova::interface::wire {
namespace {

using namespace std::chrono_literals;

template <class T>
Bytes bytes_of(const T& value) {
  WireWriter writer;
  write(writer, value);
  return writer.bytes();
}

template <class T>
T read_back(const Bytes& bytes) {
  WireReader reader(bytes);
  T value{};
  auto read = read_into(reader, value);
  EXPECT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(reader.left(), 0u);
  return value;
}

TEST(WireForm, WorkedExamples) {
  EXPECT_EQ(bytes_of(KirovaError{"abc"}), (Bytes{0, 0, 0, 1, 0, 0, 0, 3, 'a', 'b', 'c'}));
  EXPECT_EQ(bytes_of(std::optional<std::uint16_t>(8080)), (Bytes{1, 0x1F, 0x90}));
  EXPECT_EQ(bytes_of(std::optional<std::uint16_t>()), (Bytes{0}));
  EXPECT_EQ(bytes_of(SessionFilter{.hours = 2.0, .agents = std::nullopt}),
            (Bytes{0x40, 0, 0, 0, 0, 0, 0, 0, 0}));
  const Timestamp epoch{};
  EXPECT_EQ(bytes_of(epoch + 1500ms), (Bytes{0, 0, 0, 0, 0, 0, 0, 1, 0x1D, 0xCD, 0x65, 0x00}));
  EXPECT_EQ(bytes_of(epoch - 1500ms),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1D, 0xCD, 0x65, 0x00}));
  EXPECT_EQ(read_back<Timestamp>(bytes_of(epoch - 1500ms)), epoch - 1500ms);
  EXPECT_EQ(read_back<Timestamp>(bytes_of(epoch + 1500ms)), epoch + 1500ms);
}

TEST(WireForm, HalfASecondBeforeTheEpochReadsBackAfterIt) {
  // The sign lives in the seconds field, which is 0 here: the form can't hold the sign, and the
  // application writes the same bytes (its golden test holds the same row).
  const Timestamp epoch{};
  EXPECT_EQ(bytes_of(epoch - 500ms), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x1D, 0xCD, 0x65, 0x00}));
  EXPECT_EQ(read_back<Timestamp>(bytes_of(epoch - 500ms)), epoch + 500ms);
}

TEST(WireForm, ATimestampPastTheClocksRangeFailsToRead) {
  // The clock counts nanoseconds in 64 bits; 10^10 s is some 317 years from the epoch.
  struct Case {
    std::int64_t seconds;
    std::uint32_t nanos;
    bool fits;
  };
  const Case cases[] = {{9'223'372'036, 854'775'807, true},
                        {9'223'372'036, 854'775'808, false},
                        {-9'223'372'036, 854'775'808, true},
                        {-9'223'372'036, 854'775'809, false},
                        {10'000'000'000, 0, false},
                        {-10'000'000'000, 0, false},
                        {std::numeric_limits<std::int64_t>::min(), 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    WireWriter writer;
    write(writer, static_cast<std::uint64_t>(c.seconds));
    write(writer, c.nanos);
    WireReader reader(writer.bytes());
    Timestamp value{};
    const auto read = read_into(reader, value);
    EXPECT_EQ(read.has_value(), c.fits);
    if (c.fits) {
      EXPECT_EQ(bytes_of(value), writer.bytes());
    }
  }
}

TEST(WireForm, CastPhaseVariants) {
  EXPECT_EQ(bytes_of(CastPhase{CastPhase::Failed{FailReason{FailReason::StoppedOnTv{}}}}),
            (Bytes{0, 0, 0, 4, 0, 0, 0, 1}));
  EXPECT_EQ(bytes_of(CastPhase{CastPhase::Stopped{}}), (Bytes{0, 0, 0, 6}));
  EXPECT_EQ(bytes_of(CastPhase{CastPhase::ScheduledOff{"07:00"}}),
            (Bytes{0, 0, 0, 5, 0, 0, 0, 5, '0', '7', ':', '0', '0'}));
  EXPECT_EQ(bytes_of(CastPhase{CastPhase::Failed{FailReason{FailReason::TvRefused{"no"}}}}),
            (Bytes{0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0, 2, 'n', 'o'}));
}

TEST(WireForm, EmptyTextsAndCollections) {
  EXPECT_EQ(bytes_of(std::string()), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(bytes_of(std::vector<std::string>()), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(bytes_of(StringMap()), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(bytes_of(StyleInfo{"", ""}), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
  // A format without stand-alone names ends in two zero counts.
  const DateTimeFormat format{.date_pattern = "",
                              .time_pattern = "",
                              .weekdays = {},
                              .months = {},
                              .am = "",
                              .pm = "",
                              .standalone_weekdays = {},
                              .standalone_months = {}};
  EXPECT_EQ(bytes_of(format), Bytes(32, 0));
  // Present and empty agents differ from none.
  EXPECT_EQ(bytes_of(SessionFilter{.hours = 0, .agents = std::vector<std::string>{}}),
            (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
}

TEST(WireForm, CastConfigCarriesTheOptionalFilterInPlace) {
  CastConfig config{.description_url = "u",
                    .faces_dir = "f",
                    .face = FaceSelection{.face_id = "c", .style_id = std::nullopt, .options = {}},
                    .port = 0,
                    .fps = 2};
  const Bytes start{0, 0, 0, 1, 'u', 0, 0, 0, 1, 'f', 0, 0, 0, 1, 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  Bytes without = start;
  without.insert(without.end(), {0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(bytes_of(config), without);
  config.sessions = SessionFilter{.hours = 2.0, .agents = std::nullopt};
  Bytes with = start;
  with.insert(with.end(), {0x40, 0, 0, 0, 0, 0, 0, 0, 1, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(bytes_of(config), with);
  EXPECT_EQ(read_back<CastConfig>(with), config);
}

TEST(WireForm, AMapKeepsTheLaterOfTwoEqualKeys) {
  const Bytes twice{0, 0, 0, 2, 0, 0, 0, 1, 'k', 0, 0, 0, 1, 'a', 0, 0, 0, 1, 'k', 0, 0, 0, 1, 'b'};
  EXPECT_EQ(read_back<StringMap>(twice), (StringMap{{"k", "b"}}));
}

TEST(WireForm, Utf8DecoderTexts) {
  struct Case {
    std::string text;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"plain ascii", std::nullopt},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", std::nullopt},
      {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xC3", "incomplete utf-8 byte sequence from index 0"},
      {"x\xE2\x82", "incomplete utf-8 byte sequence from index 1"},
      {"\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
      {"\xF0\x9F\x98x", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_error(c.text), c.error) << c.text;
}

TEST(WireForm, LengthsPastTheSigned32BitRangeArePanics) {
  EXPECT_EQ(checked_length(2147483647u), 2147483647);
  EXPECT_THROW(checked_length(2147483648u), std::length_error);
}

}  // namespace
}  // namespace kirova::interface::wire
