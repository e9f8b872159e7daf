// The core adapters against a core double behind the call table: every conversion in both directions,
// the phase table, the arguments of previews and starts, and the core's failure text kept unchanged.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <QCoreApplication>

#include <QDeadlineTimer>
#include <chrono>
#include <future>

#include "adapters/agent_sources.h"
#include "adapters/core_cast.h"
#include "adapters/core_engine.h"
#include "base/unique_fd.h"
#include "core_double.h"

// Drives the adapters from outside and examines what reached the core double. A test sets an
// answer or a failure under a core function's name, runs an adapter task to its end on its own
// thread, then compares the converted result or decodes the recorded arguments. The double is
// shared by the whole process, so it is installed once and reset before each test, and the
// fixtures build on one another from engine to running cast or agent sources. The function here is
// a hook that ThreadSanitizer calls at startup; its answer mutes races reported in the Qt core
// library.
extern "C" const char* __tsan_default_suppressions() { return "race:libQt6Core.so.6\n"; }

namespace kirova::app::adapters {
namespace {

using testing::core_double;
using testing::decode;
using testing::decode_text;
using namespace std::chrono_literals;

// A global environment is set up once before the first test, so the double is in place before an
// adapter reaches the core.
class DoubleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { testing::install_core_double(); }
};
// Initialising this variable registers the environment before the tests run. GoogleTest owns the
// object from then on and deletes it, so nothing here may.
const auto* environment = ::testing::AddGlobalTestEnvironment(new DoubleEnvironment);

class AdaptersTest : public ::testing::Test {
 protected:
  // Tests count calls and read them by index, which works only if nothing is left over from the
  // test before.
  void SetUp() override { core_double().reset(); }
  // A start reads the stream's address back once it has started.
  static void answer_status() {
    // A test whose start succeeds calls this first. The 41234 in the address is the port that the
    // started cast reports, whatever port was asked for.
    core_double().answer_value(
        "caster_status",
        core::CastStatus{
            {core::CastPhase::Connecting{}}, "Den", "", "http://10.0.0.9:41234/live.ts", 1, {}, {}, {}});
  }

  // Two threads exactly: the test that fills the blocking pool does it with two jobs. The pool is
  // declared before the engine because members are initialised in order and the engine takes it.
  std::shared_ptr<models::BlockingPool> pool = std::make_shared<models::BlockingPool>(2);
  CoreEngine engine{"/app/faces", "/home/u/.local/share/lumetra/Faces", pool};
};

template <class T>
T run(QCoro::Task<T> task) {
  // The bridge resumes a task on this thread's event loop, so simply blocking here would keep it
  // from ever finishing. waitFor runs the loop until the task is done.
  return QCoro::waitFor(std::move(task));
}

// The label and default come from the id, so the option accent is expected back with "accent
// label" and "dv-accent".
core::OptionInfo option(QString id, core::OptionKind kind, QList<core::ChoiceInfo> choices = {},
                        QList<QString> styles = {}) {
  return core::OptionInfo{id, id + " label", kind, choices, "dv-" + id, styles};
}

TEST_F(AdaptersTest, DiscoveryTimeoutIsWholeMillisecondsClamped) {
  // 900us shows that a fraction is cut and not rounded up, -1s that a negative wait becomes none,
  // and 24h * 50 that a count past 32 bits stops at the limit.
  const std::pair<models::Duration, std::uint32_t> rows[] = {
      {2s, 2000}, {-1s, 0}, {1500ms, 1500}, {900us, 0}, {24h * 50, 4294967295u}, {0s, 0}};
  for (const auto& [timeout, expected] : rows) {
    core_double().answer_value("discover_tvs", QList<core::Tv>{});
    ASSERT_TRUE(run(engine.discover_tvs(timeout)));
    // back() is the call this row has just made; the printed count tells which row failed.
    EXPECT_EQ(core_double().discover_timeouts().back(), expected) << timeout.count();
  }
}

TEST_F(AdaptersTest, TelevisionsKeepTheCoresOrder) {
  // Living room stands before Den, so sorting by name would show. Den has an empty last field,
  // which must arrive empty and not be filled in.
  core_double().answer_value(
      "discover_tvs", QList<core::Tv>{{"Living room", "10.0.0.2", "http://10.0.0.2/d.xml", "uuid:living"},
                                      {"Den", "10.0.0.3", "http://10.0.0.3/d.xml", ""}});
  auto tvs = run(engine.discover_tvs(2s));
  ASSERT_TRUE(tvs);
  EXPECT_EQ(*tvs,
            (std::vector<models::TV>{{"Living room", "10.0.0.2", "http://10.0.0.2/d.xml", "uuid:living"},
                                     {"Den", "10.0.0.3", "http://10.0.0.3/d.xml", ""}}));
}

TEST_F(AdaptersTest, FacesConvertFieldByFieldAndDropWhichStylesDrawAnOption) {
  // One option of each kind takes kind_of through all its cases. Only accent has choices and a
  // list of styles, and that list has no place in the expected face below.
  core::FaceInfo full{
      "agents",
      "Agents",
      "Sessions",
      {{"dark", "Dark"}, {"light", "Light"}},
      {option("accent", core::OptionKind::Choice, {{"blue", "Blue"}, {"pink", "Pink"}}, {"dark"}),
       option("seconds", core::OptionKind::Toggle), option("tint", core::OptionKind::Colour),
       option("title", core::OptionKind::Text)},
      {"calendar", "weather"},
      true};
  // The other extreme: empty description, empty lists and from_user false, so a default that crept
  // in would show.
  core::FaceInfo bare{"plain", "Plain", "", {}, {}, {}, false};
  core_double().answer_value("list_faces", QList<core::FaceInfo>{full, bare});

  auto faces = run(engine.list_faces());
  ASSERT_TRUE(faces);
  ASSERT_EQ(faces->size(), 2u);
  using Kind = models::FaceOption::Kind;
  const models::Face expected{
      "agents",
      "Agents",
      "Sessions",
      {{"dark", "Dark"}, {"light", "Light"}},
      {{"accent", "accent label", Kind::choice, {{"blue", "Blue"}, {"pink", "Pink"}}, "dv-accent"},
       {"seconds", "seconds label", Kind::toggle, {}, "dv-seconds"},
       {"tint", "tint label", Kind::colour, {}, "dv-tint"},
       {"title", "title label", Kind::text, {}, "dv-title"}},
      {"calendar", "weather"},
      true};
  EXPECT_EQ((*faces)[0], expected);
  EXPECT_EQ((*faces)[1], (models::Face{"plain", "Plain", "", {}, {}, {}, false}));

  const auto calls = core_double().calls("list_faces");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(decode_text(calls[0][0]), "/app/faces");
  // Decoded as an optional because the user's folder may be absent, whereas the application's own
  // folder is plain text.
  EXPECT_EQ(decode<std::optional<QString>>(calls[0][1]), "/home/u/.local/share/lumetra/Faces");
}

TEST_F(AdaptersTest, PreviewAlwaysGivesTheFilterAndNoImages) {
  // The first two bytes aren't valid UTF-8, so a picture that passed through a QString on its way
  // would come back changed.
  core_double().answer_value("render_preview", QByteArray("\xFF\xD8jpeg"));
  auto jpeg = run(engine.preview({"agents", std::nullopt, {{"accent", "pink"}}}, {{"weather", "{\"t\":1}"}},
                                 {0.5, std::vector<std::string>{"codex"}}));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(*jpeg, "\xFF\xD8jpeg");

  const auto calls = core_double().calls("render_preview");
  ASSERT_EQ(calls.size(), 1u);
  const auto& args = calls[0];
  EXPECT_EQ(decode_text(args[0]), "/app/faces");
  EXPECT_EQ(decode<std::optional<QString>>(args[1]), "/home/u/.local/share/lumetra/Faces");
  EXPECT_EQ(decode<core::FaceSelection>(args[2]),
            (core::FaceSelection{"agents", std::nullopt, {{"accent", "pink"}}}));
  EXPECT_EQ((decode<QHash<QString, QString>>(args[3])), (QHash<QString, QString>{{"weather", "{\"t\":1}"}}));
  // The window stays at 2.0 although the filter asks for 0.5 hours. The double records it apart
  // from the other arguments, so args[4] holds the images and args[5] the filter.
  EXPECT_EQ(core_double().preview_session_hours(), std::vector<double>{2.0});
  EXPECT_TRUE((decode<QHash<QString, QByteArray>>(args[4])).isEmpty());
  EXPECT_EQ(decode<std::optional<core::SessionFilter>>(args[5]),
            (core::SessionFilter{0.5, QList<QString>{"codex"}}));
}

TEST_F(AdaptersTest, StartSendsOnlyTheDescriptionUrlOfTheTelevision) {
  core_double().answer_value("caster_start", QByteArray());
  answer_status();
  const models::Showing showing{"clock", "big", {}};
  // A present but empty list of agents, which must reach the core as an empty list and not as no
  // list.
  const models::SessionFilter none{3, std::vector<std::string>{}};
  auto first =
      run(engine.start_cast({"Den", "10.0.0.3", "http://tv/d.xml", ""}, showing, none, {{"dim", "true"}}, 0));
  // Name and host differ from the first television while the address is the same, so the two
  // recorded calls must be equal byte for byte.
  auto second = run(
      engine.start_cast({"Other", "10.9.9.9", "http://tv/d.xml", ""}, showing, none, {{"dim", "true"}}, 0));
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  ASSERT_TRUE(first->session);

  const auto calls = core_double().calls("caster_start");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], calls[1]);
  const auto config = decode<core::CastConfig>(calls[0][0]);
  // Fields are given by position: after the face come port 0, 2 frames a second, the window of 2.0
  // hours, then filter, care and the user's folder.
  EXPECT_EQ(config, (core::CastConfig{"http://tv/d.xml",
                                      "/app/faces",
                                      core::FaceSelection{"clock", "big", {}},
                                      0,
                                      2,
                                      2.0,
                                      core::SessionFilter{3, QList<QString>{}},
                                      {{"dim", "true"}},
                                      "/home/u/.local/share/lumetra/Faces"}));
}

// A port held by another listener here: the start asks the core for any port rather than failing.
TEST_F(AdaptersTest, TheKeptStreamPortIsAskedForOnlyWhileItIsFree) {
  // A listener on a port the system picks; the port stays free once it is let go.
  auto listen_anywhere = [](base::UniqueFd& fd) -> std::uint16_t {
    fd = base::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Zeroed, the address means port 0 on every interface: the system picks a port, and
    // getsockname writes the number back. A return of 0 stands for failure, which the assertions
    // below catch.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t size = sizeof address;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
        ::listen(fd.get(), 1) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return 0;
    return ntohs(address.sin_port);
  };
  base::UniqueFd holder, probe;
  // Both listeners are open at once, so they are given different ports.
  const auto busy = listen_anywhere(holder);
  const auto free = listen_anywhere(probe);
  ASSERT_NE(busy, 0);
  ASSERT_NE(free, 0);
  // Assigning an empty descriptor closes the probe's socket and frees its port, while holder keeps
  // listening until the test ends.
  probe = base::UniqueFd();

  core_double().answer_value("caster_start", QByteArray());
  answer_status();
  const models::TV den{"Den", "10.0.0.3", "http://tv/d.xml", ""};
  auto on_free = run(engine.start_cast(den, {"clock", {}, {}}, {}, {}, free));
  auto on_busy = run(engine.start_cast(den, {"clock", {}, {}}, {}, {}, busy));
  ASSERT_TRUE(on_free);
  ASSERT_TRUE(on_busy);
  // The port the stream really listens on is read back from the stream's address.
  EXPECT_EQ(on_free->port, 41234);

  const auto calls = core_double().calls("caster_start");
  ASSERT_EQ(calls.size(), 2u);
  // The free port goes to the core as asked, although the double's stream address reports another;
  // the request and the port read back are separate.
  EXPECT_EQ(decode<core::CastConfig>(calls[0][0]).port, free);
  // The busy port was replaced by 0 before the core was called.
  EXPECT_EQ(decode<core::CastConfig>(calls[1][0]).port, 0);
}

TEST_F(AdaptersTest, AShowingWithoutStyleOrOptionsLeavesThemToTheManifest) {
  // cast_config makes no core call, so its result can be checked directly without setting an
  // answer.
  const auto config = engine.cast_config({"a", "b", "u", ""}, {"clock", std::nullopt, {}}, {}, {});
  EXPECT_FALSE(config.face.style_id);
  EXPECT_TRUE(config.face.options.isEmpty());
  // A default filter has a window of 2 hours and no list of agents, and that absence must survive
  // the conversion.
  EXPECT_EQ(config.sessions, (core::SessionFilter{2.0, std::nullopt}));
}

TEST_F(AdaptersTest, TheCoresFailureReachesTheModelWithItsMessageUnchanged) {
  // Leading spaces, a curly apostrophe and a final newline would each expose trimming or a lossy
  // change of encoding on the way.
  const QString message = QString::fromUtf8("  Couldn\u2019t reach the network (os error 65)\n");
  core_double().fail("discover_tvs", message);
  core_double().fail("list_faces", message);
  core_double().fail("render_preview", message);
  core_double().fail("caster_start", message);
  core_double().fail("delete_user_face", message);
  const models::EngineError expected{message.toStdString()};
  EXPECT_EQ(run(engine.discover_tvs(1s)).error(), expected);
  EXPECT_EQ(run(engine.list_faces()).error(), expected);
  EXPECT_EQ(run(engine.preview({"a", {}, {}}, {}, {})).error(), expected);
  EXPECT_EQ(run(engine.start_cast({}, {"a", {}, {}}, {}, {}, 0)).error(), expected);
  EXPECT_EQ(run(engine.delete_user_face("mine")).error(), expected);
  // The failed start produced no caster, so there is none to free.
  EXPECT_EQ(core_double().caster_frees(), 0);
}

TEST_F(AdaptersTest, AFailureOfTheCallLayerArrivesAsItsDescription) {
  core_double().panic("list_faces", "index out of range");
  // The expected text is built with the core's own description(), so this test doesn't depend on
  // its wording.
  EXPECT_EQ(run(engine.list_faces()).error().message,
            core::InterfaceError::panic("index out of range").description().toStdString());
}

TEST_F(AdaptersTest, DeletingWithoutAUserFolderFailsWithoutACoreCall) {
  // An engine without a user folder, sharing the pool of the fixture. Its refusal is worded by the
  // adapter, not by the core.
  CoreEngine bare("/app/faces", std::nullopt, pool);
  EXPECT_EQ(run(bare.delete_user_face("mine")).error().message, "there's no folder of your own faces");
  EXPECT_TRUE(core_double().calls("delete_user_face").empty());

  // The same request with a folder does reach the core, which shows that the empty record above
  // comes from the check and not from the double.
  ASSERT_TRUE(run(engine.delete_user_face("mine")));
  const auto calls = core_double().calls("delete_user_face");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(decode_text(calls[0][0]), "/app/faces");
  EXPECT_EQ(decode_text(calls[0][1]), "/home/u/.local/share/lumetra/Faces");
  EXPECT_EQ(decode_text(calls[0][2]), "mine");
}

TEST_F(AdaptersTest, CareOptionsConvertAsFaceOptions) {
  // The style x is given so that its absence from the result proves it was dropped, as it is for
  // the options of a face.
  core_double().answer_value("tv_care_options", QList<core::OptionInfo>{option(
                                                    "dim_at_night", core::OptionKind::Toggle, {}, {"x"})});
  EXPECT_EQ(
      run(engine.care_options()),
      (std::vector<models::FaceOption>{
          {"dim_at_night", "dim_at_night label", models::FaceOption::Kind::toggle, {}, "dv-dim_at_night"}}));
}

TEST_F(AdaptersTest, TheLocaleFormatGoesFieldByFieldAndARefusalComesBack) {
  // The lists are shorter than a real week or year because the conversion checks no lengths. The
  // last two differ, so mixing up the standalone weekdays and months would show.
  models::LocaleFormat format{"EEE d MMM", "HH:mm", {"Su", "Mo"}, {"Jan"}, "am", "pm", {"S"}, {}};
  ASSERT_TRUE(CoreEngine::set_date_time_format(format));
  const auto calls = core_double().calls("set_date_time_format");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(decode<core::DateTimeFormat>(calls[0][0]),
            (core::DateTimeFormat{"EEE d MMM", "HH:mm", {"Su", "Mo"}, {"Jan"}, "am", "pm", {"S"}, {}}));

  core_double().fail("set_date_time_format", "the date has no day");
  auto refused = CoreEngine::set_date_time_format(format);
  ASSERT_FALSE(refused);
  // This call doesn't go through the bridge, so the error is still the core's variant and the test
  // takes the KirovaError out of it.
  EXPECT_EQ(std::get<core::KirovaError>(refused.error()).message, "the date has no day");
}

class CastTest : public AdaptersTest {
 protected:
  // Returns the session alone. The StartedCast around it is destroyed on return, which leaves the
  // caller with the one reference that the freeing test counts on.
  std::shared_ptr<models::CastSession> started() {
    core_double().answer_value("caster_start", QByteArray());
    answer_status();
    auto cast = run(engine.start_cast({"Den", "h", "u", ""}, {"clock", {}, {}}, {}, {}, 0));
    EXPECT_TRUE(cast);
    return cast->session;
  }
};

TEST_F(CastTest, ThePhaseTableHasNoFailedPhase) {
  using Phase = models::CastSnapshot::Phase;
  using models::Recovery;
  // All three failure reasons expect a recovering phase, and Stopped alone ends the cast. The
  // spaces around the refusal and the narrow no-break space in the time must come through
  // untouched, since neither text is parsed.
  const std::pair<core::CastPhase, Phase> rows[] = {
      {{core::CastPhase::Connecting{}}, Phase::connecting()},
      {{core::CastPhase::Casting{}}, Phase::casting()},
      {{core::CastPhase::Reconnecting{}}, Phase::recovering(Recovery::reconnecting())},
      {{core::CastPhase::Failed{{core::FailReason::StoppedOnTv{}}}},
       Phase::recovering(Recovery::stopped_on_tv())},
      {{core::CastPhase::Failed{{core::FailReason::TvUnreachable{}}}},
       Phase::recovering(Recovery::tv_unreachable())},
      {{core::CastPhase::Failed{{core::FailReason::TvRefused{" 701: Transition not available "}}}},
       Phase::recovering(Recovery::tv_refused(" 701: Transition not available "))},
      {{core::CastPhase::ScheduledOff{"07:30\u202fAM"}}, Phase::scheduled_off("07:30\u202fAM")},
      {{core::CastPhase::Stopped{}}, Phase::stopped()},
  };
  auto cast = started();
  for (const auto& [core_phase, expected] : rows) {
    // The core's status carries several error texts. The snapshot must show "tv broke" and leave
    // out "face broke", along with the name and the stream's address.
    core_double().answer_value(
        "caster_status", core::CastStatus{core_phase, "Den", "PLAYING", "http://me/live.ts", 41, "tv broke",
                                          "face broke", "tv broke"});
    const auto snapshot = run(cast->status());
    EXPECT_EQ(snapshot, (models::CastSnapshot{expected, "PLAYING", "tv broke", 41}));
  }
}

TEST_F(CastTest, SettersPassTheirValuesAndFailWithTheCoresText) {
  auto cast = started();
  // The face is converted to one record but sent as three arguments, decoded one by one below: id,
  // optional style, options.
  ASSERT_TRUE(run(cast->set_face({"clock", "big", {{"accent", "pink"}}})));
  auto face = core_double().calls("caster_set_face").at(0);
  EXPECT_EQ(decode_text(face[0]), "clock");
  EXPECT_EQ(decode<std::optional<QString>>(face[1]), "big");
  EXPECT_EQ((decode<QHash<QString, QString>>(face[2])), (QHash<QString, QString>{{"accent", "pink"}}));

  ASSERT_TRUE(run(cast->set_sessions({5, std::nullopt})));
  EXPECT_EQ(decode<core::SessionFilter>(core_double().calls("caster_set_sessions").at(0)[0]),
            (core::SessionFilter{5, std::nullopt}));

  // The value is JSON text of four characters, not an absent value, and must arrive as that text.
  ASSERT_TRUE(run(cast->set_data("weather", "null")));
  auto data = core_double().calls("caster_set_data").at(0);
  EXPECT_EQ(decode_text(data[0]), "weather");
  EXPECT_EQ(decode_text(data[1]), "null");

  ASSERT_TRUE(run(cast->set_care({{"dim_at_night", "false"}})));
  EXPECT_EQ((decode<QHash<QString, QString>>(core_double().calls("caster_set_care").at(0)[0])),
            (QHash<QString, QString>{{"dim_at_night", "false"}}));

  core_double().fail("caster_set_sessions", "a window of 9000 hours is too long");
  // The adapter checks no range of its own: 9000 hours go to the core, and its refusal comes back
  // word for word.
  EXPECT_EQ(run(cast->set_sessions({9000, {}})).error().message, "a window of 9000 hours is too long");
}

TEST_F(CastTest, FrameAndStopNeverFailAndDroppingTheLastReferenceFreesTheCaster) {
  auto cast = started();
  // The literal is split because f is a hexadecimal digit: written in one piece, the escape \xD8
  // would swallow it.
  core_double().answer_value("caster_current_frame", QByteArray("\xFF\xD8"
                                                                "frame"));
  EXPECT_EQ(run(cast->current_frame()), std::optional<std::string>("\xFF\xD8"
                                                                   "frame"));

  EXPECT_TRUE(run(cast->stop()));
  // The second stop isn't filtered out by the adapter, so the core sees two calls. Neither frees
  // the caster, which lives as long as the session does.
  EXPECT_TRUE(run(cast->stop()));
  EXPECT_EQ(core_double().calls("caster_stop").size(), 2u);
  EXPECT_EQ(core_double().caster_frees(), 0);
  // Drops the last reference. The count is read straight afterwards, so it also shows that no
  // finished call still holds the caster in its closure or its result.
  cast.reset();
  EXPECT_EQ(core_double().caster_frees(), 1);
}

TEST_F(CastTest, StatusAndFrameAreReadWhileTheBlockingPoolIsFull) {
  auto cast = started();
  core_double().answer_value(
      "caster_status", core::CastStatus{{core::CastPhase::Casting{}}, "Den", "PLAYING", "", 1, {}, {}, {}});
  core_double().answer_value("caster_current_frame", QByteArray("jpeg"));
  // Every thread of the blocking pool busy with a call that doesn't return, as slow host checks are.
  std::promise<void> release;
  // A shared future can be copied into both jobs, so a single set_value lets them all go.
  const std::shared_future<void> released = release.get_future().share();
  std::vector<QFuture<void>> busy;
  // As many jobs as the fixture's pool has threads. With one fewer, a read sent to the wrong pool
  // could still get through and the test would prove nothing.
  for (int i = 0; i < 2; ++i) busy.push_back(pool->run([released] { released.wait(); }));

  std::optional<models::CastSnapshot> snapshot;
  // The outer optional tells whether the read has finished, the inner one is the frame itself.
  std::optional<std::optional<std::string>> frame;
  // The captures live in the lambda object and not in the coroutine, so reads has to outlive the
  // task, as do the variables it refers to.
  auto reads = [&]() -> QCoro::Task<void> {
    snapshot = co_await cast->status();
    frame = co_await cast->current_frame();
  };
  auto task = reads();
  // A deadline makes reads stuck behind the busy pool fail the test after a minute instead of
  // hanging it.
  QDeadlineTimer limit(60'000);
  while (!frame && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  // Released whether or not the reads came through, so that reads stuck behind the pool can finish
  // too and the waits below return.
  release.set_value();
  for (auto& item : busy) item.waitForFinished();
  // Awaited before the assertions, since one that fails leaves the test at once and the task still
  // refers to its locals.
  QCoro::waitFor(std::move(task));

  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->phase, models::CastSnapshot::Phase::casting());
  EXPECT_EQ(frame, std::optional<std::string>("jpeg"));
  EXPECT_TRUE(snapshot && frame && !limit.hasExpired()) << "the reads waited for the blocking pool";
}

class SourcesTest : public AdaptersTest {
 protected:
  // The fixture's pool is a member of the base class, so it already exists when this is built.
  EngineAgentSources sources{pool};
};

TEST_F(SourcesTest, HostsGoWithTheirIdentityAndAPortOnlyWhenItFits) {
  // far and neg lie just outside the usable ports and must lose theirs, while zero and top are the
  // two ends of the range and must keep them. box has a user, which shows up in its alias.
  const std::vector<models::RemoteHost> hosts{
      {"box", true, "ann", 22, "Box"},        {"plain", false, std::nullopt, std::nullopt, std::nullopt},
      {"far", true, std::nullopt, 70000, {}}, {"neg", true, std::nullopt, -1, {}},
      {"zero", true, std::nullopt, 0, {}},    {"top", true, std::nullopt, 65535, {}}};
  ASSERT_TRUE(run(sources.set_remote_hosts(hosts)));
  const auto sent = decode<QList<core::RemoteHost>>(core_double().calls("set_remote_hosts").at(0)[0]);
  EXPECT_EQ(sent, (QList<core::RemoteHost>{{"ann@box", true, 22, "Box"},
                                           {"plain", false, std::nullopt, std::nullopt},
                                           {"far", true, std::nullopt, std::nullopt},
                                           {"neg", true, std::nullopt, std::nullopt},
                                           {"zero", true, 0, std::nullopt},
                                           {"top", true, 65535, std::nullopt}}));

  ASSERT_TRUE(run(sources.set_remote_hosts({})));
  // An empty list is still a call, the second one here, so the core learns that no hosts remain.
  EXPECT_TRUE(decode<QList<core::RemoteHost>>(core_double().calls("set_remote_hosts").at(1)[0]).isEmpty());

  core_double().fail("set_remote_hosts", "the alias \"-oProxy\" can't be passed to ssh");
  EXPECT_EQ(run(sources.set_remote_hosts(hosts)).error().message,
            "the alias \"-oProxy\" can't be passed to ssh");
}

TEST_F(SourcesTest, StatusesKeepTheCoresOrderAndEveryState) {
  const QDateTime seen = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
  // The order b, a, c, d would show any sorting. The four rows also cover each mix of time and
  // error: neither, time alone, both, error alone.
  core_double().answer_value(
      "remote_status", QList<core::HostStatus>{{"b", core::HostState::Connecting, std::nullopt, std::nullopt},
                                               {"a", core::HostState::Connected, seen, std::nullopt},
                                               {"c", core::HostState::Unreachable, seen, "timed out"},
                                               {"d", core::HostState::AuthFailed, std::nullopt, "denied"}});
  using State = models::HostStatus::State;
  EXPECT_EQ(run(sources.remote_status()),
            (std::vector<models::HostStatus>{{"b", State::connecting, {}, {}},
                                             {"a", State::connected, seen, {}},
                                             {"c", State::unreachable, seen, "timed out"},
                                             {"d", State::auth_failed, {}, "denied"}}));
}

TEST_F(SourcesTest, EveryCheckOutcomeMapsToItsNamesake) {
  using Outcome = models::HostCheck::Outcome;
  const std::pair<core::HostCheckOutcome, Outcome> rows[] = {
      {core::HostCheckOutcome::Connected, Outcome::connected},
      {core::HostCheckOutcome::Unreachable, Outcome::unreachable},
      {core::HostCheckOutcome::NeedsKey, Outcome::needs_key},
      {core::HostCheckOutcome::HostKeyChanged, Outcome::host_key_changed},
      {core::HostCheckOutcome::WrongPassword, Outcome::wrong_password},
      {core::HostCheckOutcome::PasswordsOff, Outcome::passwords_off}};
  const models::RemoteHost host{"box", true, "ann", 2222, {}};
  for (const auto& [core_outcome, expected] : rows) {
    // The check answers with all fields filled and the login with the optional ones absent, so
    // each outcome is tried both ways.
    core_double().answer_value("check_remote_host", core::HostCheck{core_outcome, "said", "ann", {"codex"}});
    core_double().answer_value("set_up_key_login",
                               core::HostCheck{core_outcome, std::nullopt, std::nullopt, {}});
    EXPECT_EQ(run(sources.check_host(host)), (models::HostCheck{expected, "said", "ann", {"codex"}}));
    EXPECT_EQ(run(sources.set_up_key_login(host, "pa ss")), (models::HostCheck{expected, {}, {}, {}}));
  }
  const auto checked = core_double().calls("check_remote_host").at(0);
  EXPECT_EQ(decode<core::RemoteHost>(checked[0]), (core::RemoteHost{"ann@box", true, 2222, std::nullopt}));
  const auto login = core_double().calls("set_up_key_login").at(0);
  // The space inside the password must survive. It is the second argument, after the host.
  EXPECT_EQ(decode_text(login[1]), "pa ss");
}

TEST_F(SourcesTest, KeysAndConfigurationAsTheCoreGivesThem) {
  // The answer ends in a space and a newline, and the expected key keeps both: trimming is left to
  // whoever shows the line.
  core_double().answer("ssh_public_key", {0, {}, QByteArray("ssh-ed25519 AAAA me@here \n")});
  EXPECT_EQ(run(sources.public_key()), "ssh-ed25519 AAAA me@here \n");
  core_double().fail("ssh_public_key", "no key could be made");
  EXPECT_EQ(run(sources.public_key()).error().message, "no key could be made");

  core_double().answer_value("ssh_config_hosts", QList<QString>{"work", "pi"});
  EXPECT_EQ(run(sources.ssh_config_hosts()), (std::vector<std::string>{"work", "pi"}));

  ASSERT_TRUE(run(sources.forget_host_key({"box", true, {}, {}, {}})));
  // Without a user the alias is the bare host name, with no @ in front.
  EXPECT_EQ(decode<core::RemoteHost>(core_double().calls("forget_host_key").at(0)[0]).alias, "box");
  core_double().fail("forget_host_key", "known_hosts is read-only");
  EXPECT_EQ(run(sources.forget_host_key({"box", true, {}, {}, {}})).error().message,
            "known_hosts is read-only");
}

}  // namespace
}  // namespace kirova::app::adapters
