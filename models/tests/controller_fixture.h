// A cast controller on the fake engine, a memory store and the virtual clock, with helpers that run a
// call as a caller would and start a cast to its end.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "models/cast_controller.h"
#include "models/testing/fakes.h"

namespace kirova::models {

using testing::FakeCastSession;
using testing::FakeEngine;

inline QCoro::Task<> note_return(QCoro::Task<> call, std::shared_ptr<bool> returned) {
  co_await call;
  *returned = true;
}

class ControllerTest : public ::testing::Test {
 protected:
  void make(Timing timing = {}) {
    controller = std::make_unique<CastController>(engine, store, timing, clock);
  }

  void TearDown() override {
    controller.reset();
    settle();
    engine->answer_outstanding();
    while (!engine->starts.empty()) engine->refuse_start("gone");
    settle();
  }

  // Calls a coroutine of the controller without awaiting it; the flag turns true when it returns.
  std::shared_ptr<bool> call(QCoro::Task<> task) {
    auto returned = std::make_shared<bool>(false);
    note_return(std::move(task), returned);
    return returned;
  }

  // Casts to `tv` and lets the engine accept it; the cast is then connecting with its first sync done.
  std::shared_ptr<FakeCastSession> start(const TV& tv) {
    auto returned = call(controller->cast_to(tv));
    settle();
    EXPECT_FALSE(engine->starts.empty());
    auto session = engine->answer_start(engine->starts.size() - 1);
    settle();
    EXPECT_TRUE(*returned);
    return session;
  }

  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::unique_ptr<CastController> controller;

  const TV tv_a{"Living room", "10.0.0.2", "http://10.0.0.2/a.xml", ""};
  const TV tv_b{"Bedroom", "10.0.0.3", "http://10.0.0.3/b.xml", ""};
};

}  // namespace kirova::models
