// The agents and hosts views' fixture: the agents model on the fake ssh calls and a memory store, and a
// settings model over the fake engine and a real cast controller on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "models/agents/testing/fake_sources.h"
#include "models/settings_model/settings_model.h"
#include "models/tests/controller_fixture.h"

namespace kirova::app::hosts {

using models::HostCheck;
using models::HostStatus;
using models::RemoteHost;
using models::RemoteHosts;

}  // namespace kirova::app::hosts

namespace kirova::app::hosts::testing {

struct FixedLoginItem final : models::LoginItem {
  models::LoginItemStatus status() const override { return models::LoginItemStatus::disabled; }
  base::Result<void> set(bool) override { return {}; }
};

class HostsTest : public models::ControllerTest {
 protected:
  void SetUp() override { make(); }
  void TearDown() override {
    widgets.clear();
    models::settle();
    sources->answer_everything();
    models::settle();
    settings.reset();
    agents.reset();
    models::settle();
    ControllerTest::TearDown();
  }

  // Starts from these stored hosts and ssh aliases.
  void build(RemoteHosts hosts = {}, std::vector<std::string> aliases = {}, bool with_agents = true) {
    widgets.clear();
    models::settle();
    settings.reset();
    agents.reset();
    store->set_remote_hosts(std::move(hosts));
    sources->config_hosts = std::move(aliases);
    if (with_agents) {
      agents = std::make_unique<models::AgentsModel>(sources, store);
      // The suggestions come from the ssh configuration once the hosts are applied.
      auto returned = call(agents->apply());
      models::settle();
      EXPECT_TRUE(*returned);
    }
    settings =
        std::make_unique<models::SettingsModel>(engine, store, *controller, nullptr, nullptr, nullptr,
                                                agents.get(), nullptr, login, models::PreviewTiming{}, clock);
  }

  // Keeps a widget for the test's length; it goes before the models do.
  template <class W>
  W* keep(W* widget) {
    widgets.emplace_back(widget);
    return widget;
  }

  void run(QCoro::Task<> task) {
    auto returned = call(std::move(task));
    models::settle();
    ASSERT_TRUE(*returned);
  }

  std::shared_ptr<models::testing::FakeAgentSources> sources =
      std::make_shared<models::testing::FakeAgentSources>();
  std::shared_ptr<FixedLoginItem> login = std::make_shared<FixedLoginItem>();
  std::unique_ptr<models::AgentsModel> agents;
  std::unique_ptr<models::SettingsModel> settings;
  std::vector<std::unique_ptr<QWidget>> widgets;
};

// Stored hosts: an alias alone, and one with every field set.
inline const RemoteHost kBox{"box", true, std::nullopt, std::nullopt, std::nullopt};
inline const RemoteHost kBuild{"build", true, "me", 2222, "Build server"};

inline HostStatus status(std::string alias, HostStatus::State state, std::optional<std::string> error = {}) {
  return HostStatus{std::move(alias), state, std::nullopt, std::move(error)};
}

inline HostCheck check(HostCheck::Outcome outcome, std::vector<std::string> found = {},
                       std::optional<std::string> message = {}, std::optional<std::string> user = {}) {
  return HostCheck{outcome, std::move(message), std::move(user), std::move(found)};
}

}  // namespace kirova::app::hosts::testing
