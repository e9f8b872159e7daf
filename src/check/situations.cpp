// Each situation is the sample context with a fixed set of members replaced.
#include "check/situations.h"

#include <cstdlib>

#include <fmt/core.h>

#include "check/context.h"

namespace kirova::check {

namespace {

using nlohmann::json;

constexpr std::string_view LONG_PROJECT = "a-project-name-long-enough-to-need-truncating-on-any-layout";
constexpr std::string_view LONG_TITLE =
    "A generated title that is also far too long to fit on one line of any card";
constexpr std::string_view LONG_HOST = "a-very-long-ssh-host-alias-name";

json repeated(const json& items, int times) {
  json out = json::array();
  for (int i = 0; i < times; ++i) {
    for (const auto& item : items) out.push_back(item);
  }
  return out;
}

void make_twelve_hour(json& context) {
  context["clock"] = "9:41";
  context["clock_period"] = "AM";
}

void make_busy(json& context) {
  // Four copies of the sessions; the second and the fourth carry texts too long for any card.
  const json sample_sessions = context["sessions"];
  json sessions = json::array();
  for (int copy = 0; copy < 4; ++copy) {
    for (json session : sample_sessions) {
      if (copy % 2 == 1) {
        session["project"] = LONG_PROJECT;
        session["title"] = LONG_TITLE;
        session["host"] = LONG_HOST;
      }
      sessions.push_back(std::move(session));
    }
  }
  context["sessions"] = std::move(sessions);
  context["needs_you"] = 4;
  context["working"] = 8;

  json& calendar = context["data"]["calendar"];
  const json today = repeated(calendar["today"], 3);
  calendar["today"] = today;
  calendar["days"][0]["events"] = today;

  json& reminders = context["data"]["reminders"];
  reminders["items"] = repeated(reminders["items"], 6);
}

void clear_sessions(json& context) {
  context["sessions"] = json::array();
  context["needs_you"] = 0;
  context["working"] = 0;
}

void make_empty(json& context) {
  clear_sessions(context);
  json& data = context["data"];
  json& calendar = data["calendar"];
  calendar["today"] = json::array();
  for (json& day : calendar["days"]) day["events"] = json::array();
  data["reminders"]["items"] = json::array();
  data["sun"]["is_day"] = false;
  data.erase("weather");
}

void make_not_set_up(json& context) {
  context["images"] = json::object();
  clear_sessions(context);
  context["data"] = json::object();
}

}  // namespace

json situation_context(std::string_view name) {
  json context = sample_context();
  if (name == "full") {
  } else if (name == "twelve_hour") {
    make_twelve_hour(context);
  } else if (name == "busy") {
    make_busy(context);
  } else if (name == "empty") {
    make_empty(context);
  } else if (name == "not_set_up") {
    make_not_set_up(context);
  } else {
    fmt::print(stderr, "no state {}\n", name);
    std::abort();
  }
  return context;
}

}  // namespace kirova::check
