// The call layer against a fake core: every InterfaceError and its text, the status codes a build from
// one tree never sends, the readiness check's two fatal texts, and the handle a method call clones.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "fake_core.h"

namespace kirova::core {
namespace {

using testing::fake;
using Case = InterfaceError::Case;
using Bytes = std::vector<std::uint8_t>;

class FakeCoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { testing::install_fake_core(); }
};
const auto* environment = ::testing::AddGlobalTestEnvironment(new FakeCoreEnvironment);

class FakeCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto& f = fake();
    f.code = 0;
    f.error.clear();
    f.result.clear();
    f.null_error = false;
  }
};

const Bytes ONE_TV{0, 0, 0, 1, 0, 0, 0, 1, 'a', 0, 0, 0, 1, 'b', 0, 0, 0, 1, 'c', 0, 0, 0, 1, 'd'};

InterfaceError interface_error(const CoreResult<QList<Tv>>& result) {
  if (result) return InterfaceError::panic("no error at all");
  if (const auto* core = std::get_if<KirovaError>(&result.error()))
    return InterfaceError::panic("KirovaError " + core->message);
  return std::get<InterfaceError>(result.error());
}

TEST_F(FakeCoreTest, ResultsThatDoNotReadThrowTheirInterfaceError) {
  struct Row {
    const char* what;
    Bytes result;
    Case expected;
    const char* text;
  };
  const Row rows[] = {
      {"junk after the value",
       [] {
         Bytes b = ONE_TV;
         b.push_back(0);
         return b;
       }(),
       Case::IncompleteData, "The buffer still has data after lifting its containing value"},
      {"ends inside a value", Bytes(ONE_TV.begin(), ONE_TV.end() - 1), Case::BufferOverflow,
       "Reading the requested value would read past the end of the buffer"},
  };
  for (const auto& row : rows) {
    fake().result = row.result;
    auto error = interface_error(discover_tvs(100));
    EXPECT_EQ(error.kind, row.expected) << row.what;
    EXPECT_EQ(error.description(), row.text) << row.what;
  }
  fake().result = ONE_TV;
  EXPECT_EQ(discover_tvs(100), (QList<Tv>{Tv{"a", "b", "c", "d"}}));
}

TEST_F(FakeCoreTest, BadTagsAndVariantsInResults) {
  // One HostStatus: alias "", state 5 (no such HostState).
  fake().result = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0};
  EXPECT_DEATH(remote_status(), "Raw enum value doesn't match any cases");
  // alias "", Connected, last_seen tag 2.
  fake().result = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0};
  EXPECT_DEATH(remote_status(), "Unexpected optional tag; should be 0 or 1");
  // A well-formed one with a timestamp 1.5 s before the epoch.
  fake().result = {0,    0,    0,    1,    0,    0,    0,    0,    0,    0,    0,    2, 1,
                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1D, 0xCD, 0x65, 0, 0};
  auto hosts = remote_status();
  ASSERT_EQ(hosts.size(), 1);
  EXPECT_EQ(hosts[0].state, HostState::Connected);
  EXPECT_EQ(hosts[0].last_seen, QDateTime::fromMSecsSinceEpoch(-1500, Qt::UTC));
}

TEST_F(FakeCoreTest, ErrorStatusesOfAThrowingCall) {
  struct Row {
    const char* what;
    std::int8_t code;
    Bytes error;
    bool null_error;
    Case expected;
    QString text;
  };
  const Row rows[] = {
      {"panic", 2, {'b', 'o', 'o', 'm'}, false, Case::CorePanic, "boom"},
      {"panic with invalid UTF-8",
       2,
       {'a', 0xFF},
       false,
       Case::CorePanic,
       QString::fromUtf8("a\xEF\xBF\xBD")},
      {"panic without a message", 2, {}, true, Case::CorePanic, "The core panicked without a message"},
      {"unknown error variant",
       1,
       {0, 0, 0, 2},
       false,
       Case::UnexpectedEnumCase,
       "Raw enum value doesn't match any cases"},
      {"junk after the error",
       1,
       {0, 0, 0, 1, 0, 0, 0, 1, 'x', 0},
       false,
       Case::IncompleteData,
       "The buffer still has data after lifting its containing value"},
      {"code 7",
       7,
       {},
       true,
       Case::UnexpectedCallStatusCode,
       "The call status code was not one of the known codes"},
  };
  for (const auto& row : rows) {
    fake().code = row.code;
    fake().error = row.error;
    fake().null_error = row.null_error;
    auto error = interface_error(discover_tvs(100));
    EXPECT_EQ(error.kind, row.expected) << row.what;
    EXPECT_EQ(error.description(), row.text) << row.what;
  }
  fake().code = 1;
  fake().null_error = false;
  fake().error = {0, 0, 0, 1, 0, 0, 0, 2, 'n', 'o'};
  auto failed = discover_tvs(100);
  ASSERT_FALSE(failed);
  EXPECT_EQ(std::get<KirovaError>(failed.error()), KirovaError{"no"});
}

TEST_F(FakeCoreTest, MustSucceedCallsEndTheProcessOnAnyError) {
  fake().code = 1;
  fake().error = {0, 0, 0, 1, 0, 0, 0, 0};
  EXPECT_DEATH(list_agents(), "CALL_ERROR but no errorClass specified");
  fake().code = 2;
  fake().error = {'b', 'a', 'd'};
  EXPECT_DEATH(list_agents(), "kirova: bad");
  fake().code = 3;
  EXPECT_DEATH(list_agents(), "Cancellation not supported yet");
  fake().code = 3;
  EXPECT_DEATH(discover_tvs(1), "Cancellation not supported yet");
}

TEST_F(FakeCoreTest, TextResults) {
  fake().result = {'{', 0xFF, '}'};
  EXPECT_EQ(context_schema(), QString::fromUtf8("{\xEF\xBF\xBD}"));
  fake().result = {};
  EXPECT_EQ(context_schema(), QString());
}

TEST_F(FakeCoreTest, AWrongVersionOrChecksumStopsTheFirstCall) {
  EXPECT_DEATH(
      {
        fake().version = 29;
        list_agents();
      },
      "contract version does not match");
  EXPECT_DEATH(
      {
        fake().wrong_checksum = true;
        list_agents();
      },
      "an interface checksum does not match");
}

// Eight first calls let go at once; says how often the readiness check ran, and ends the process.
[[noreturn]] void first_calls_at_once() {
  fake().result = {0, 0, 0, 0};
  fake().version_delay = std::chrono::milliseconds(100);  // the other calls arrive while the first checks
  const int before = fake().version_calls.load();
  std::atomic<bool> go = false;
  std::atomic<int> answered = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      if (list_agents().isEmpty()) ++answered;
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  std::fprintf(stderr, "checked %d times before, %d after; %d calls answered\n", before,
               fake().version_calls.load(), answered.load());
  std::exit(0);
}

TEST_F(FakeCoreTest, ReadinessRunsOnceForCallsOnManyThreads) {
  // The check runs once per process, and this one has called already: first calls race only in a fresh
  // process (the threadsafe death-test style starts one that runs just this test).
  EXPECT_EXIT(first_calls_at_once(), ::testing::ExitedWithCode(0),
              "checked 0 times before, 1 after; 8 calls answered");
}

TEST_F(FakeCoreTest, EveryMethodCallHandsTheCoreAFreshClone) {
  fake().result = {0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  {
    Caster caster(Caster::UnsafeFromHandle{77});
    for (int i = 0; i < 1000; ++i)
      EXPECT_TRUE(std::holds_alternative<CastPhase::Stopped>(caster.status().phase.value));
    EXPECT_TRUE(caster.set_data("k", "1"));
    EXPECT_EQ(fake().references.load(), 1);
    EXPECT_EQ(fake().clones.load(), 1001);
  }
  EXPECT_EQ(fake().frees.load(), 1);
  EXPECT_EQ(fake().references.load(), 0);
  { Caster nothing(Caster::NoHandle{}); }
  EXPECT_EQ(fake().frees.load(), 1);
}

TEST_F(FakeCoreTest, ArgumentsAreLoweredInTheirForm) {
  auto sent =
      set_remote_hosts({RemoteHost{.alias = "pi", .enabled = true, .port = 2222, .name = std::nullopt}});
  EXPECT_TRUE(sent);
  EXPECT_EQ(fake().result, (Bytes{0, 0, 0, 1, 0, 0, 0, 2, 'p', 'i', 1, 1, 0x08, 0xAE, 0}));
}

}  // namespace
}  // namespace kirova::core
