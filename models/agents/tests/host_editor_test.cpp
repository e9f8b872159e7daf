// The host editor on the fake sources: each outcome of a try, on time and after an edit, name-only edits,
// key set-up with its one-time password, trusting a changed host key, removing and cancelling.
#include <gtest/gtest.h>

#include "models/agents/host_editor.h"
#include "models/agents/testing/fake_sources.h"
#include "models/tests/controller_fixture.h"

namespace kirova::models {
namespace {

using testing::FakeAgentSources;
using Outcome = HostCheck::Outcome;
using Step = HostEditor::Step;

HostCheck result(Outcome outcome, std::vector<std::string> agents = {}) {
  HostCheck check{outcome, std::nullopt, std::nullopt, std::move(agents)};
  if (outcome == Outcome::connected) {
    check.user = "me";
  } else {
    check.message = "ssh: said no";
  }
  return check;
}

const HostCheck kPass = result(Outcome::connected, {"claude_code"});

class HostEditorTest : public ::testing::Test {
 protected:
  void SetUp() override { agents = std::make_unique<AgentsModel>(sources, store); }

  void TearDown() override {
    sources->answer_everything();
    settle();
    editor.reset();
    agents.reset();
    settle();
  }

  void open(std::optional<RemoteHost> original = std::nullopt) {
    editor = std::make_unique<HostEditor>(*agents, std::move(original));
  }

  // Starts over from these stored hosts, with a new agents model over them.
  void stored(RemoteHosts hosts) {
    editor.reset();
    store->set_remote_hosts(std::move(hosts));
    agents = std::make_unique<AgentsModel>(sources, store);
  }

  void type(std::string address, std::string user = "", std::string port = "", std::string name = "") {
    editor->set_draft(HostDraft{std::move(address), std::move(user), std::move(port), std::move(name)});
  }

  // A late answer leaves no trace: back to editing, nothing saved, no failure shown.
  void expect_dropped() {
    EXPECT_EQ(editor->step(), Step::editing());
    EXPECT_FALSE(editor->is_done());
    EXPECT_FALSE(editor->failure());
    EXPECT_FALSE(editor->public_key());
    EXPECT_TRUE(store->remote_hosts().empty());
  }

  std::shared_ptr<bool> call(QCoro::Task<> task) {
    auto returned = std::make_shared<bool>(false);
    note_return(std::move(task), returned);
    settle();
    return returned;
  }

  std::shared_ptr<FakeAgentSources> sources = std::make_shared<FakeAgentSources>();
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  std::unique_ptr<AgentsModel> agents;
  std::unique_ptr<HostEditor> editor;
};

const RemoteHost kBox{"box", true, std::nullopt, std::nullopt, std::nullopt};

TEST_F(HostEditorTest, StartsFromTheEditedHostAndTriesNothing) {
  open(RemoteHost{"box", false, "me", 2222, "Build"});
  EXPECT_EQ(editor->draft(), (HostDraft{"box", "me", "2222", "Build"}));
  EXPECT_EQ(editor->step(), Step::editing());
  EXPECT_FALSE(editor->problem() || editor->failure() || editor->public_key() || editor->is_done());
  open();
  EXPECT_EQ(editor->draft(), HostDraft{});
  settle();
  EXPECT_TRUE(sources->checks.empty());
}

TEST_F(HostEditorTest, EachOutcomeOfATry) {
  struct Case {
    HostCheck answer;
    bool saved;
  };
  const Case cases[] = {
      {kPass, true},
      {result(Outcome::connected), false},  // no agent keeps sessions there
      {result(Outcome::needs_key), false},
      {result(Outcome::wrong_password), false},
      {result(Outcome::passwords_off), false},
      {result(Outcome::host_key_changed), false},
      {result(Outcome::unreachable), false},
  };
  for (const auto& c : cases) {
    stored({});
    open();
    type("ssh -p 2222 me@box");
    auto returned = call(editor->submit());
    ASSERT_EQ(sources->checks.size(), 1u);
    EXPECT_EQ(sources->checks[0].host, (RemoteHost{"box", true, "me", 2222, std::nullopt}));
    EXPECT_EQ(editor->draft(), (HostDraft{"box", "me", "2222", ""})) << "the address was parsed in place";
    EXPECT_EQ(editor->step(), Step::checking());
    EXPECT_TRUE(editor->is_busy());
    sources->answer_check(c.answer);
    settle();
    EXPECT_TRUE(*returned);
    EXPECT_EQ(editor->is_done(), c.saved) << static_cast<int>(c.answer.outcome);
    EXPECT_EQ(store->remote_hosts().size(), c.saved ? 1u : 0u);
    EXPECT_EQ(editor->step(), c.saved ? Step::checking() : Step::checked(c.answer));
    EXPECT_FALSE(editor->failure());
  }
}

TEST_F(HostEditorTest, EachOutcomeComingAfterAnEditIsDropped) {
  for (auto outcome : {Outcome::connected, Outcome::needs_key, Outcome::wrong_password,
                       Outcome::passwords_off, Outcome::host_key_changed, Outcome::unreachable}) {
    open();
    type("box");
    call(editor->submit());
    type("box2");
    EXPECT_EQ(editor->step(), Step::checking()) << "a try under way is left to come back";
    sources->answer_check(outcome == Outcome::connected ? kPass : result(outcome));
    settle();
    expect_dropped();
  }
}

TEST_F(HostEditorTest, ARefusedTryIsShownAsUnreachableWithTheErrorsWords) {
  open();
  type("box");
  call(editor->submit());
  sources->answer_check(std::unexpected(EngineError{"host \"box\" can't be passed to ssh"}));
  settle();
  EXPECT_EQ(editor->step(),
            Step::checked(
                HostCheck{Outcome::unreachable, "host \"box\" can't be passed to ssh", std::nullopt, {}}));
  EXPECT_FALSE(editor->failure());
}

TEST_F(HostEditorTest, ConnectedWithoutAgentsSavesOnlyWhenAskedAndSubmitTriesAgain) {
  open();
  type("box");
  call(editor->submit());
  sources->answer_check(result(Outcome::connected));
  settle();
  // From `checked`, the same host is tried again rather than saved.
  call(editor->submit());
  ASSERT_EQ(sources->checks.size(), 1u);
  sources->answer_check(result(Outcome::connected));
  settle();
  EXPECT_TRUE(store->remote_hosts().empty());
  auto returned = call(editor->save_anyway());
  EXPECT_TRUE(*returned);
  EXPECT_TRUE(editor->is_done());
  EXPECT_EQ(store->remote_hosts(), RemoteHosts{kBox});
}

TEST_F(HostEditorTest, ANameOnlyEditSavesAtOnceAndKeepsTheEnabledFlag) {
  const RemoteHost host{"box", false, "me", 22, "Old"};
  stored({host});
  open(host);
  type("box", "me", "22", "New");
  call(editor->submit());
  EXPECT_TRUE(sources->checks.empty());
  EXPECT_TRUE(editor->is_done());
  EXPECT_EQ(store->remote_hosts(), (RemoteHosts{RemoteHost{"box", false, "me", 22, "New"}}));
}

TEST_F(HostEditorTest, ChangingTheUserOrPortTriesFirst) {
  const RemoteHost host{"box", true, "me", 22, std::nullopt};
  stored({host});
  for (auto draft : {HostDraft{"box", "you", "22", ""}, HostDraft{"box", "me", "2222", ""},
                     HostDraft{"box", "me", "", ""}}) {
    open(host);
    editor->set_draft(draft);
    call(editor->submit());
    EXPECT_EQ(sources->checks.size(), 1u) << draft.user << ":" << draft.port;
    sources->answer_check(result(Outcome::unreachable));
    settle();
  }
  EXPECT_EQ(store->remote_hosts(), RemoteHosts{host});
}

TEST_F(HostEditorTest, ProblemsAndTheRuleForAChangedDraft) {
  stored({kBox});
  open();
  int step_changes = 0;
  QObject::connect(editor.get(), &HostEditor::step_changed, [&] { ++step_changes; });

  call(editor->submit());
  EXPECT_EQ(editor->problem(), HostDraft::Problem::no_address);
  type("box");
  EXPECT_FALSE(editor->problem()) << "a changed draft clears the problem";
  call(editor->submit());
  EXPECT_EQ(editor->problem(), HostDraft::Problem::taken);
  EXPECT_TRUE(sources->checks.empty());

  type("box", "", "0");
  EXPECT_FALSE(editor->validated());
  EXPECT_EQ(editor->problem(), HostDraft::Problem::port);

  // A checked result gives way to editing as soon as the draft changes; the same texts change nothing.
  type("other");
  call(editor->submit());
  sources->answer_check(result(Outcome::needs_key));
  settle();
  EXPECT_EQ(editor->step(), Step::checked(result(Outcome::needs_key)));
  type("other");
  EXPECT_EQ(editor->step(), Step::checked(result(Outcome::needs_key)));
  type("other2");
  EXPECT_EQ(editor->step(), Step::editing());
  EXPECT_EQ(step_changes, 3);  // checking, checked, editing
}

// Leaving the address field spreads what was pasted there; a plain address is no change at all.
TEST_F(HostEditorTest, ParsingTheAddressChangesTheDraftOnlyWhenItSpreadsSomething) {
  open();
  type("box");
  call(editor->submit());
  sources->answer_check(result(Outcome::needs_key));
  settle();
  int draft_changes = 0;
  QObject::connect(editor.get(), &HostEditor::draft_changed, [&] { ++draft_changes; });
  editor->parse_address();
  EXPECT_EQ(draft_changes, 0);
  EXPECT_EQ(editor->step(), Step::checked(result(Outcome::needs_key)));

  type("ssh -p 2222 me@box", "", "", "Build");
  editor->parse_address();
  EXPECT_EQ(draft_changes, 2);
  EXPECT_EQ(editor->draft(), (HostDraft{"box", "me", "2222", "Build"}));
  EXPECT_TRUE(sources->checks.empty());
}

TEST_F(HostEditorTest, CancelDropsTheAnswerUnnoticedAndStopsEverythingAfter) {
  open();
  type("box");
  call(editor->submit());
  int notified = 0;
  for (auto signal : {&HostEditor::draft_changed, &HostEditor::step_changed, &HostEditor::problem_changed,
                      &HostEditor::failure_changed, &HostEditor::is_done_changed})
    QObject::connect(editor.get(), signal, [&] { ++notified; });
  editor->cancel();
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(editor->step(), Step::checking());
  sources->answer_check(kPass);
  settle();
  expect_dropped();
  EXPECT_FALSE(editor->validated());
  call(editor->save_anyway());
  call(editor->recheck());
  EXPECT_TRUE(store->remote_hosts().empty());
  EXPECT_TRUE(sources->checks.empty());
}

TEST_F(HostEditorTest, AnEditorDroppedDuringATryIgnoresTheAnswer) {
  open();
  type("box");
  call(editor->submit());
  editor->cancel();
  editor.reset();
  sources->answer_check(kPass);
  settle();
  EXPECT_TRUE(store->remote_hosts().empty());
}

TEST_F(HostEditorTest, RemovingTheEditedHostOrNothingWhileAdding) {
  const RemoteHost pi{"pi", true, std::nullopt, std::nullopt, std::nullopt};
  stored({kBox, pi});
  open();
  type("pi");
  call(editor->remove_host());
  EXPECT_TRUE(editor->is_done());
  EXPECT_EQ(store->remote_hosts().size(), 2u);

  // A try under way when the host is removed is dropped.
  open(kBox);
  type("box2");
  call(editor->submit());
  ASSERT_EQ(sources->checks.size(), 1u);
  call(editor->remove_host());
  EXPECT_TRUE(editor->is_done());
  EXPECT_EQ(store->remote_hosts(), RemoteHosts{pi});
  sources->answer_check(kPass);
  settle();
  EXPECT_EQ(editor->step(), Step::editing());
  EXPECT_EQ(store->remote_hosts(), RemoteHosts{pi});
}

TEST_F(HostEditorTest, RecheckShowsEveryResultAndSavesNothing) {
  stored({kBox});
  open(kBox);
  call(editor->recheck());
  sources->answer_check(kPass);
  settle();
  EXPECT_EQ(editor->step(), Step::checked(kPass));
  EXPECT_FALSE(editor->is_done());
  EXPECT_TRUE(sources->pushes.empty());
}

TEST_F(HostEditorTest, KeySetUpTakesThePasswordOnceAndEachOutcome) {
  struct Case {
    EngineResult<HostCheck> answer;
    bool saved;
    bool key_fetched;
  };
  const Case cases[] = {
      {kPass, true, false},
      {result(Outcome::wrong_password), false, false},
      {result(Outcome::passwords_off), false, true},
      {result(Outcome::needs_key), false, false},
      {result(Outcome::host_key_changed), false, false},
      {result(Outcome::unreachable), false, false},
  };
  for (const auto& c : cases) {
    stored({});
    sources->key_reads = 0;
    open();
    type("box");
    call(editor->submit());
    sources->answer_check(result(Outcome::needs_key));
    settle();

    // Without a password nothing happens.
    call(editor->set_up_key_login());
    EXPECT_TRUE(sources->set_ups.empty());

    editor->set_password("hunter2");
    auto returned = call(editor->set_up_key_login());
    ASSERT_EQ(sources->set_ups.size(), 1u);
    EXPECT_EQ(sources->set_ups[0].password, "hunter2");
    EXPECT_EQ(editor->password(), "");
    EXPECT_EQ(editor->step(), Step::setting_up());
    EXPECT_TRUE(editor->is_busy());
    sources->answer_set_up(c.answer);
    settle();
    EXPECT_TRUE(*returned);
    EXPECT_EQ(editor->password(), "");
    EXPECT_EQ(editor->is_done(), c.saved);
    EXPECT_EQ(store->remote_hosts().size(), c.saved ? 1u : 0u);
    if (!c.saved) {
      EXPECT_EQ(editor->step(), Step::checked(*c.answer));
    }
    EXPECT_EQ(sources->key_reads, c.key_fetched ? 1 : 0);
    EXPECT_EQ(editor->public_key().has_value(), c.key_fetched);
    EXPECT_FALSE(editor->failure());
  }
}

TEST_F(HostEditorTest, AFailedKeySetUpGoesBackToItsStepWithTheErrorsWords) {
  open();
  type("box");
  editor->set_password("pw");
  call(editor->set_up_key_login());
  sources->answer_set_up(std::unexpected(EngineError{"no SSH key and none could be made"}));
  settle();
  EXPECT_EQ(editor->step(), Step::editing());
  EXPECT_EQ(editor->failure(), "no SSH key and none could be made");
  EXPECT_EQ(editor->password(), "") << "the password must be typed again";

  call(editor->submit());
  sources->answer_check(result(Outcome::needs_key));
  settle();
  editor->set_password("pw");
  call(editor->set_up_key_login());
  EXPECT_FALSE(editor->failure()) << "a new action clears the last failure";
  sources->answer_set_up(std::unexpected(EngineError{"no key"}));
  settle();
  EXPECT_EQ(editor->step(), Step::checked(result(Outcome::needs_key)));
}

TEST_F(HostEditorTest, PasswordsOffWithAFailedKeyFetchStillShowsTheResult) {
  sources->key = std::unexpected(EngineError{"ssh-keygen failed"});
  open();
  type("box");
  editor->set_password("pw");
  call(editor->set_up_key_login());
  sources->answer_set_up(result(Outcome::passwords_off));
  settle();
  EXPECT_EQ(editor->step(), Step::checked(result(Outcome::passwords_off)));
  EXPECT_EQ(editor->failure(), "ssh-keygen failed");
  EXPECT_FALSE(editor->public_key());
}

TEST_F(HostEditorTest, AKeySetUpAnsweringAfterAnEditIsDropped) {
  for (auto answer : {EngineResult<HostCheck>(kPass), EngineResult<HostCheck>(result(Outcome::passwords_off)),
                      EngineResult<HostCheck>(std::unexpected(EngineError{"no key"}))}) {
    open();
    type("box");
    editor->set_password("pw");
    call(editor->set_up_key_login());
    type("box", "me");
    sources->answer_set_up(answer);
    settle();
    expect_dropped();
  }
}

TEST_F(HostEditorTest, TrustingANewIdentityForgetsTheKeyThenTries) {
  open();
  type("box");
  call(editor->submit());
  sources->answer_check(result(Outcome::host_key_changed));
  settle();
  auto returned = call(editor->trust_new_identity());
  ASSERT_EQ(sources->forgets.size(), 1u);
  EXPECT_EQ(sources->forgets[0].host, kBox);
  EXPECT_EQ(editor->step(), Step::checking());
  EXPECT_TRUE(sources->checks.empty()) << "the try waits for the key to be forgotten";
  sources->answer_forget(EngineResult<void>{});
  settle();
  ASSERT_EQ(sources->checks.size(), 1u);
  sources->answer_check(kPass);
  settle();
  EXPECT_TRUE(*returned);
  EXPECT_TRUE(editor->is_done());
  EXPECT_EQ(store->remote_hosts(), RemoteHosts{kBox});
}

TEST_F(HostEditorTest, AFailedForgetIsShownAsAChangedKeyAndTriesNothing) {
  open();
  type("box");
  call(editor->trust_new_identity());
  sources->answer_forget(std::unexpected(EngineError{"known_hosts is read-only"}));
  settle();
  EXPECT_EQ(editor->step(), Step::checked(HostCheck{
                                Outcome::host_key_changed, "known_hosts is read-only", std::nullopt, {}}));
  EXPECT_EQ(editor->failure(), "known_hosts is read-only");
  EXPECT_TRUE(sources->checks.empty());

  // After an edit the forget's answer is dropped, whatever it was.
  call(editor->trust_new_identity());
  type("box2");
  sources->answer_forget(EngineResult<void>{});
  settle();
  EXPECT_EQ(editor->step(), Step::editing());
  EXPECT_TRUE(sources->checks.empty());
}

TEST(HostEditorStep, CheckedStepsCompareTheirResults) {
  EXPECT_EQ(Step::checked(kPass), Step::checked(kPass));
  EXPECT_NE(Step::checked(kPass), Step::checked(result(Outcome::connected)));
  EXPECT_NE(Step::checked(kPass), Step::checking());
  // A stray result held by a step without one does not count.
  Step editing = Step::editing();
  editing.check = kPass;
  EXPECT_EQ(editing, Step::editing());
}

}  // namespace
}  // namespace kirova::models
