// The agents model on the fake sources and a memory store: showing agents, suggestions from the SSH
// configuration, keys and clashes, saving, enabling and removing hosts, the ordered pushes and status.
#include <gtest/gtest.h>

#include <unordered_set>

#include "models/agents/agents_model.h"
#include "models/agents/testing/fake_sources.h"
#include "models/tests/controller_fixture.h"

namespace kirova::models {
namespace {

using testing::FakeAgentSources;
using Strings = std::vector<std::string>;

RemoteHost host(std::string alias, std::optional<std::string> user = std::nullopt,
                std::optional<std::int64_t> port = std::nullopt, bool enabled = true) {
  return RemoteHost{std::move(alias), enabled, std::move(user), port, std::nullopt};
}

class AgentsModelTest : public ::testing::Test {
 protected:
  void make() { model = std::make_unique<AgentsModel>(sources, store); }

  void TearDown() override {
    sources->answer_everything();
    settle();
    model.reset();
    settle();
  }

  std::shared_ptr<bool> call(QCoro::Task<> task) {
    auto returned = std::make_shared<bool>(false);
    note_return(std::move(task), returned);
    return returned;
  }

  std::shared_ptr<FakeAgentSources> sources = std::make_shared<FakeAgentSources>();
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  std::unique_ptr<AgentsModel> model;
};

TEST(Agent, IdentifiersInOrderAndTheirJson) {
  EXPECT_EQ(agent_id(kAllAgents[0]), "claude_code");
  EXPECT_EQ(agent_id(kAllAgents[1]), "codex");
  EXPECT_EQ(agent_from_id("codex"), Agent::codex);
  EXPECT_FALSE(agent_from_id("Codex"));
  EXPECT_FALSE(agent_from_id(""));
  EXPECT_EQ(to_json(Agent::claude_code), nlohmann::json("claude_code"));
  EXPECT_EQ(agent_from_json(nlohmann::json("claude_code")), Agent::claude_code);
  EXPECT_FALSE(agent_from_json(nlohmann::json(1)));
}

TEST(RemoteHostKey, UserAtAliasEvenWhenTheUserIsEmpty) {
  EXPECT_EQ(host("a", "me").id(), "me@a");
  EXPECT_EQ(host("a", "").id(), "@a");
  EXPECT_EQ(host("a").id(), "a");
  // Equal hosts hash alike; a port of 22 is not the same host as no port.
  std::unordered_set<RemoteHost> set{host("a", "me", 22), host("a", "me", 22), host("a", "me")};
  EXPECT_EQ(set.size(), 2u);
}

TEST_F(AgentsModelTest, StartsFromTheStoreAndSendsNothing) {
  store->set_remote_hosts({host("a")});
  store->set_hidden_agents({"codex"});
  make();
  EXPECT_EQ(model->hosts(), RemoteHosts{host("a")});
  EXPECT_EQ(model->hidden_agents(), TextSet{"codex"});
  EXPECT_TRUE(model->suggestions().empty());
  EXPECT_TRUE(model->status().empty());
  EXPECT_FALSE(model->error());
  settle();
  EXPECT_TRUE(sources->pushes.empty());
  EXPECT_EQ(sources->config_reads, 0);
}

TEST_F(AgentsModelTest, ShowingAndHidingAgents) {
  make();
  int changes = 0;
  int notified = 0;
  model->set_did_change([&] { ++changes; });
  QObject::connect(model.get(), &AgentsModel::hidden_agents_changed, [&] { ++notified; });

  store->set_hidden_agents({"stale"});  // written behind the model's back: showing writes nothing
  model->set_shown(true, Agent::codex);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(store->hidden_agents(), TextSet{"stale"});

  model->set_shown(false, Agent::codex);
  EXPECT_FALSE(model->is_shown(Agent::codex));
  EXPECT_TRUE(model->is_shown(Agent::claude_code));
  EXPECT_EQ(store->hidden_agents(), TextSet{"codex"});
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(notified, 1);

  model->set_shown(false, Agent::codex);
  EXPECT_EQ(changes, 1);
  model->set_shown(true, Agent::codex);
  EXPECT_EQ(store->hidden_agents(), TextSet{});
  EXPECT_EQ(changes, 2);
}

TEST_F(AgentsModelTest, SuggestionsAreConfigAliasesNotTakenByAPlainHostFirstOccurrenceFirst) {
  sources->config_hosts = {"a", "b", "a", "c"};
  store->set_remote_hosts({host("a"), host("b", "me")});
  make();
  auto returned = call(model->apply());
  settle();
  EXPECT_TRUE(*returned);
  EXPECT_EQ(model->suggestions(), (Strings{"b", "c"}));
  ASSERT_EQ(sources->pushes.size(), 1u);
  EXPECT_EQ(sources->pushes[0], (RemoteHosts{host("a"), host("b", "me")}));

  // A host with a port of its own is another destination: its alias stays suggested.
  store->set_remote_hosts({host("a", std::nullopt, 2222), host("c")});
  call(model->apply());
  settle();
  EXPECT_EQ(model->suggestions(), (Strings{"a", "b"}));
  EXPECT_EQ(model->hosts(), store->remote_hosts());
}

TEST_F(AgentsModelTest, ApplySendsDisabledHostsTooAndReadsTheConfigurationEachTime) {
  store->set_remote_hosts({host("a", std::nullopt, std::nullopt, false)});
  make();
  call(model->apply());
  settle();
  sources->config_hosts = {"new"};
  call(model->apply());
  settle();
  EXPECT_EQ(sources->config_reads, 2);
  EXPECT_EQ(model->suggestions(), Strings{"new"});
  ASSERT_EQ(sources->pushes.size(), 2u);
  EXPECT_FALSE(sources->pushes[1][0].enabled);
}

TEST_F(AgentsModelTest, KeysDecideClashes) {
  store->set_remote_hosts({host("a", "me"), host("a")});
  make();
  EXPECT_EQ(model->hosts().size(), 2u) << "me@a and a are different hosts";
  EXPECT_TRUE(model->is_taken(host("a"), std::nullopt));
  EXPECT_TRUE(model->is_taken(host("a", "me", 2200), std::nullopt)) << "the port is not in the key";
  EXPECT_FALSE(model->is_taken(host("b"), std::nullopt));
  // An edited host finding itself is no clash; turning into another stored host is.
  EXPECT_FALSE(model->is_taken(host("a", "me"), host("a", "me")));
  EXPECT_TRUE(model->is_taken(host("a"), host("a", "me")));
}

TEST_F(AgentsModelTest, SaveAddsReplacesInPlaceOrIgnoresAClash) {
  store->set_remote_hosts({host("a"), host("b")});
  make();
  int notified = 0;
  QObject::connect(model.get(), &AgentsModel::hosts_changed, [&] { ++notified; });

  // Another host with an existing key: nothing is written or pushed.
  auto returned = call(model->save(host("a", std::nullopt, 2222), std::nullopt));
  settle();
  EXPECT_TRUE(*returned);
  EXPECT_EQ(store->remote_hosts(), (RemoteHosts{host("a"), host("b")}));
  EXPECT_TRUE(sources->pushes.empty());

  // The edited host unchanged is no clash; a changed one takes its place.
  call(model->save(host("a"), host("a")));
  settle();
  EXPECT_EQ(sources->pushes.size(), 1u);
  EXPECT_EQ(notified, 0);
  auto renamed = host("a", "me");
  renamed.name = "Box";
  call(model->save(renamed, host("a")));
  settle();
  EXPECT_EQ(store->remote_hosts(), (RemoteHosts{renamed, host("b")}));
  EXPECT_EQ(model->hosts(), store->remote_hosts());
  EXPECT_EQ(notified, 1);

  // The edited host's earlier key is gone from the store meanwhile: the host is appended.
  call(model->save(host("c"), host("gone")));
  call(model->save(host("d"), std::nullopt));
  settle();
  EXPECT_EQ(store->remote_hosts(), (RemoteHosts{renamed, host("b"), host("c"), host("d")}));
  EXPECT_EQ(sources->pushes.back(), store->remote_hosts());
}

TEST_F(AgentsModelTest, EnableAndRemoveGoByKey) {
  store->set_remote_hosts({host("a"), host("a", "me"), host("b")});
  make();
  call(model->set_enabled(false, host("a", "me", 2222, true)));
  settle();
  EXPECT_EQ(store->remote_hosts(), (RemoteHosts{host("a"), host("a", "me", std::nullopt, false), host("b")}));
  call(model->remove(host("a")));
  settle();
  EXPECT_EQ(store->remote_hosts(), (RemoteHosts{host("a", "me", std::nullopt, false), host("b")}));
  EXPECT_EQ(model->hosts(), store->remote_hosts());

  // A host that isn't stored: the unchanged list is written and pushed again.
  const auto pushed = sources->pushes.size();
  call(model->set_enabled(true, host("zz")));
  call(model->remove(host("zz")));
  settle();
  EXPECT_EQ(sources->pushes.size(), pushed + 2);
  EXPECT_EQ(sources->pushes.back(), store->remote_hosts());
}

TEST_F(AgentsModelTest, AFailedPushKeepsTheHostsAndSetsTheErrorUntilOneSucceeds) {
  make();
  sources->refuse_push = "host \"-x\" can't be passed to ssh";
  call(model->save(host("-x"), std::nullopt));
  settle();
  EXPECT_EQ(model->error(), "host \"-x\" can't be passed to ssh");
  EXPECT_EQ(store->remote_hosts(), RemoteHosts{host("-x")});
  EXPECT_EQ(model->hosts(), RemoteHosts{host("-x")});
  sources->refuse_push.reset();
  call(model->remove(host("-x")));
  settle();
  EXPECT_FALSE(model->error());
}

TEST_F(AgentsModelTest, PushesQueueInOrderAndEachSendsTheListAsStoredWhenItRuns) {
  make();
  sources->hold_pushes = true;
  auto first = call(model->save(host("a"), std::nullopt));
  settle();
  auto second = call(model->save(host("b"), std::nullopt));
  auto third = call(model->set_enabled(false, host("a")));
  settle();
  // Both changes are stored at once; their pushes wait for the one under way.
  EXPECT_EQ(store->remote_hosts(), (RemoteHosts{host("a", std::nullopt, std::nullopt, false), host("b")}));
  ASSERT_EQ(sources->pushes.size(), 1u);
  EXPECT_EQ(sources->pushes[0], RemoteHosts{host("a")});

  sources->answer_push(std::unexpected(EngineError{"busy"}));
  settle();
  EXPECT_TRUE(*first);
  EXPECT_FALSE(*second);
  EXPECT_EQ(model->error(), "busy");
  ASSERT_EQ(sources->pushes.size(), 2u);
  EXPECT_EQ(sources->pushes[1], store->remote_hosts());

  sources->answer_push(EngineResult<void>{});
  settle();
  EXPECT_TRUE(*second);
  EXPECT_FALSE(*third);
  EXPECT_FALSE(model->error());
  ASSERT_EQ(sources->pushes.size(), 3u);
  sources->answer_push(EngineResult<void>{});
  settle();
  EXPECT_TRUE(*third);
}

TEST_F(AgentsModelTest, StatusIsKeyedByAliasTheLaterOfTwoKeptGoneHostsDropped) {
  make();
  const auto seen = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
  sources->statuses = {
      HostStatus{"me@a", HostStatus::State::connecting, std::nullopt, std::nullopt},
      HostStatus{"b", HostStatus::State::connected, seen, std::nullopt},
      HostStatus{"me@a", HostStatus::State::auth_failed, std::nullopt, "Permission denied (publickey)."},
  };
  int notified = 0;
  QObject::connect(model.get(), &AgentsModel::status_changed, [&] { ++notified; });
  call(model->refresh_status());
  settle();
  ASSERT_EQ(model->status().size(), 2u);
  EXPECT_EQ(model->status().at("me@a").state, HostStatus::State::auth_failed);
  EXPECT_EQ(model->status().at("b").last_seen, seen);
  call(model->refresh_status());
  settle();
  EXPECT_EQ(notified, 1) << "the same reading notifies nothing";

  sources->statuses.erase(sources->statuses.begin(), sources->statuses.begin() + 2);
  call(model->refresh_status());
  settle();
  EXPECT_EQ(model->status().size(), 1u);
  EXPECT_FALSE(model->status().contains("b"));
}

TEST_F(AgentsModelTest, APushOutlivesTheModel) {
  make();
  sources->hold_pushes = true;
  call(model->save(host("a"), std::nullopt));
  settle();
  model.reset();
  sources->answer_push(std::unexpected(EngineError{"late"}));
  settle();
  EXPECT_EQ(sources->pushes.size(), 1u);
}

}  // namespace
}  // namespace kirova::models
