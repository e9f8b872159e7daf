// The embedded context schema and sample: the same bytes as the files, a schema that keeps to the
// keywords a walker follows, a sample that fills every field, and a real validator's verdicts.
#include "engine/context_texts.h"
#include "base/testing/peers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace kirova::engine {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Binary mode keeps line ends as they are on disk, so the comparison is byte for byte. A file that
// can't be opened reads as an empty string rather than raising an error, and shows up as a
// mismatch in the caller's check.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Parsed on the first call and shared by reference from then on. The type is nlohmann's plain
// json, which sorts keys by name, so nothing about the order of members can be learned from it.
const json& schema() {
  static const json parsed = json::parse(context_schema());
  return parsed;
}

// Shared between tests in the same way as the schema and const for that reason: a test that wants
// a changed context copies it first.
const json& sample() {
  static const json parsed = json::parse(sample_context());
  return parsed;
}

TEST(ContextTexts, AreTheFilesByteForByte) {
  EXPECT_EQ(context_schema(), read_text(fs::path(KIROVA_SOURCE_DIR) / "src/context.schema.json"));
  EXPECT_EQ(sample_context(), read_text(fs::path(KIROVA_SOURCE_DIR) / "src/context.sample.json"));
  EXPECT_EQ(context_schema(), context_schema());
  EXPECT_EQ(sample_context(), sample_context());
  // The braces copy both texts into a list that lives as long as the loop, so the reference stays
  // valid.
  for (const std::string& text : {context_schema(), sample_context()}) {
    EXPECT_TRUE(json::accept(text));
    EXPECT_TRUE(text.ends_with("}\n"));
  }
}

// Every schema node reachable through properties, items, additionalProperties and $ref.
void walk(const json& node, const std::string& path,
          const std::function<void(const json&, const std::string&)>& visit) {
  // The node is visited before its children. One that holds a $ref is visited twice under the same
  // path, first as the reference itself and then as the definition it names, so a visitor has to
  // accept both forms.
  visit(node, path);
  if (node.contains("properties")) {
    for (const auto& [name, child] : node["properties"].items()) walk(child, path + "." + name, visit);
  }
  if (node.contains("items")) walk(node["items"], path + "[]", visit);
  // The keyword may also be a plain true or false, which has no schema below it to walk.
  if (node.contains("additionalProperties") && node["additionalProperties"].is_object()) {
    walk(node["additionalProperties"], path + ".<key>", visit);
  }
  // Nothing here remembers the definitions already entered, so the walk ends only as long as no
  // definition leads back to itself. For "#/$defs/event" the last slash is at index 7, and the
  // name looked up is "event".
  if (node.contains("$ref")) {
    const std::string ref = node["$ref"];
    walk(schema()["$defs"][ref.substr(ref.rfind('/') + 1)], path, visit);
  }
}

TEST(ContextSchema, KeepsToTheWalkableKeywords) {
  const json& root = schema();
  EXPECT_EQ(root["$schema"], "https://json-schema.org/draft/2020-12/schema");
  EXPECT_EQ(root["title"], "Face template context");
  EXPECT_EQ(root["$defs"].size(), 2u);
  // These are the keywords walk follows, plus ones that describe a single node. "required" is not
  // among them, so the schema can't demand a field; that is why an empty object counts as valid in
  // the validator test below. A new keyword that nests schemas needs a branch in walk as well as
  // an entry here.
  const std::set<std::string> allowed = {"$schema",    "title", "description", "type", "additionalProperties",
                                         "properties", "items", "enum",        "$ref", "$defs"};
  const std::set<std::string> types = {"object", "array", "string", "integer", "number", "boolean"};
  std::set<std::string> open;
  walk(root, "", [&](const json& node, const std::string& path) {
    for (const auto& [keyword, value] : node.items())
      EXPECT_TRUE(allowed.contains(keyword)) << path << ": " << keyword;
    if (node.contains("type")) {
      EXPECT_TRUE(types.contains(node["type"].get<std::string>())) << path;
    }
    if (node.contains("$ref")) {
      EXPECT_TRUE(node["$ref"] == "#/$defs/event" || node["$ref"] == "#/$defs/symbol") << path;
      // A type beside a reference must be the referred definition's.
      const std::string ref = node["$ref"];
      if (node.contains("type")) {
        EXPECT_EQ(node["type"], root["$defs"][ref.substr(8)]["type"]) << path;
      }
    } else if (node.value("type", "") == "object") {
      // Inside the lambda a failed ASSERT returns from this one visit only, and the walk goes on
      // to the other nodes. A node with a $ref doesn't reach this branch; its definition does, on
      // the next visit under the same path.
      ASSERT_TRUE(node.contains("additionalProperties")) << path;
      // Anything but a literal false lets unlisted keys in, so the path is collected and the whole
      // set is compared after the walk. The root would appear there as an empty path.
      if (node["additionalProperties"] != false) open.insert(path);
    }
    // Named members need a description; the root, list elements and map values don't. A definition
    // reached straight from a named member is visited under that member's path, so it needs one of
    // its own too.
    if (!path.empty() && !path.ends_with("[]") && !path.ends_with("<key>")) {
      EXPECT_TRUE(node.contains("description")) << path;
    }
  });
  EXPECT_EQ(open, (std::set<std::string>{".images", ".options"}));
  EXPECT_EQ(root["properties"]["options"]["additionalProperties"], true);
  EXPECT_EQ(root["properties"]["images"]["additionalProperties"], (json{{"type", "string"}}));
  EXPECT_EQ(root["$defs"]["symbol"]["enum"].size(), 17u);
}

// Every path the sample fills, with "[]" for any element of a list.
void filled(const json& value, const std::string& path, std::set<std::string>& paths) {
  // The path goes in whatever the value is, null included. Elements of a list share one path: the
  // first and second day both give ".data.calendar.days[]", so a field counts as filled once any
  // element has it. An empty list adds its own path but no "[]" path.
  paths.insert(path);
  if (value.is_object()) {
    for (const auto& [name, child] : value.items()) filled(child, path + "." + name, paths);
  } else if (value.is_array()) {
    for (const auto& element : value) filled(element, path + "[]", paths);
  }
}

TEST(ContextSample, FillsEveryFieldOfTheSchema) {
  std::set<std::string> in_sample;
  filled(sample(), "", in_sample);
  walk(schema(), "", [&](const json&, const std::string& path) {
    // The sample's paths carry real key names, such as ".images.logo", so a "<key>" placeholder
    // could never be found among them.
    if (path.find("<key>") != std::string::npos) return;
    EXPECT_TRUE(in_sample.contains(path)) << path;
  });
}

// The sample writes each object's members in the order the schema lists them.
void follows_schema_order(const nlohmann::ordered_json& value, const nlohmann::ordered_json& node,
                          const nlohmann::ordered_json& defs, const std::string& path) {
  // A reference changes the schema node but not the value or the path. Dropping the 8 characters
  // of "#/$defs/" leaves the definition's name. The definitions are handed down as an argument
  // because schema() has lost their order.
  if (node.contains("$ref")) {
    const std::string ref = node["$ref"];
    follows_schema_order(value, defs[ref.substr(8)], defs, path);
    return;
  }
  if (value.is_array() && node.contains("items")) {
    for (const auto& element : value) follows_schema_order(element, node["items"], defs, path + "[]");
  }
  if (!value.is_object() || !node.contains("properties")) return;
  std::vector<std::string> listed;
  for (const auto& [name, child] : node["properties"].items()) {
    // Schema members the value lacks are left out, so only the order is judged here. A member the
    // schema doesn't list ends up in the written names alone and fails the comparison.
    if (value.contains(name)) listed.push_back(name);
  }
  std::vector<std::string> written;
  for (const auto& [name, child] : value.items()) written.push_back(name);
  EXPECT_EQ(written, listed) << path;
  for (const auto& [name, child] : value.items()) {
    // An unlisted member has already failed the comparison above and has no schema node to descend
    // into.
    if (node["properties"].contains(name)) {
      follows_schema_order(child, node["properties"][name], defs, path + "." + name);
    }
  }
}

TEST(ContextSample, MembersFollowTheSchemaOrder) {
  // Both sides have to be ordered_json. With plain json both lists of names would come out sorted,
  // and the test would pass whatever order the files used.
  const auto ordered_schema = nlohmann::ordered_json::parse(context_schema());
  const auto ordered_sample = nlohmann::ordered_json::parse(sample_context());
  follows_schema_order(ordered_sample, ordered_schema, ordered_schema["$defs"], "");
}

TEST(ContextTexts, KeepTheirLayout) {
  for (const std::string& text : {context_schema(), sample_context()}) {
    ASSERT_TRUE(text.ends_with("\n"));
    EXPECT_EQ(text.find_first_of("\t\r"), std::string::npos);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      // An indent of 4 gives 0. A blank line gives npos, which is odd, so it fails here too.
      EXPECT_EQ(line.find_first_not_of(' ') % 2, 0u) << line;
    }
  }
  // Sessions, events, reminders, hourly and daily entries stand one to a line; so do images and sun.
  std::istringstream lines(sample_context());
  int whole_objects = 0;
  int one_line_members = 0;
  for (std::string line; std::getline(lines, line);) {
    std::string_view item(line);
    item.remove_prefix(item.find_first_not_of(' '));
    // A trailing comma would make json::accept refuse an otherwise whole object.
    if (item.ends_with(',')) item.remove_suffix(1);
    // Days open a line of their own; a day without events closes on it too, so days don't count here.
    if (item.starts_with('{') && !item.starts_with("{\"label\"") && json::accept(item)) ++whole_objects;
    // A member alone isn't a JSON document, so it is wrapped in braces before the check. One that
    // runs on to further lines has unclosed braces and isn't counted.
    if ((item.starts_with("\"images\": {") || item.starts_with("\"sun\": {")) &&
        json::accept("{" + std::string(item) + "}")) {
      ++one_line_members;
    }
  }
  // The terms stand in the order named above: 5 sessions, 14 events, 3 reminders, 6 hourly and 7
  // daily entries, 35 lines in all. Adding an entry to the sample means raising its term.
  EXPECT_EQ(whole_objects, 5 + 14 + 3 + 6 + 7);
  EXPECT_EQ(one_line_members, 2);
}

TEST(ContextSample, AgreesWithItself) {
  const json& s = sample();
  EXPECT_EQ(s["data"]["calendar"]["today"], s["data"]["calendar"]["days"][0]["events"]);
  int needs_you = 0;
  int working = 0;
  for (const json& session : s["sessions"]) {
    // Each comparison yields a bool that adds 0 or 1, so the totals can be held against the counts
    // the sample states.
    needs_you += session["status"] == "needs-you";
    working += session["status"] == "working";
  }
  EXPECT_EQ(s["needs_you"], needs_you);
  EXPECT_EQ(s["working"], working);
  EXPECT_EQ(s["sessions"].size(), 5u);
  EXPECT_EQ(s["data"]["calendar"]["days"].size(), 7u);
  EXPECT_EQ(s["data"]["weather"]["hourly"].size(), 6u);
  EXPECT_EQ(s["data"]["weather"]["daily"].size(), 7u);
  // Cost stays a floating-point number even where it is zero.
  for (const json& session : s["sessions"]) EXPECT_TRUE(session["cost_usd"].is_number_float());
}

// A folder of its own for the validator's inputs, removed afterwards.
struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string name = (fs::temp_directory_path() / "kirova-context-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer; path
    // then keeps its own copy of the result.
    path = mkdtemp(name.data());
  }
  // Runs on every way out of the test, including the early return of a failed ASSERT. Copying the
  // struct would leave two owners removing the same folder.
  ~TempFolder() { fs::remove_all(path); }
};

// Takes the schema's path and the path of a list of instances, and prints one line per instance in
// list order. Errors are sorted by path and only the first is printed; an error at the root has an
// empty path and reads "invalid at /". Exit code 77 means the jsonschema module can't be imported,
// while an uncaught exception, such as a schema that fails check_schema, exits with 1.
constexpr const char* VALIDATOR = R"(
import json, sys
try:
    import jsonschema
except ImportError:
    sys.exit(77)
schema = json.load(open(sys.argv[1], encoding="utf-8"))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
for instance in json.load(open(sys.argv[2], encoding="utf-8")):
    errors = sorted(validator.iter_errors(instance), key=lambda e: [str(p) for p in e.absolute_path])
    print("valid" if not errors else "invalid at /" + "/".join(str(p) for p in errors[0].absolute_path))
)";

TEST(ContextSchema, RealValidatorAcceptsTheSampleAndRefusesMalformedContexts) {
  if (!fs::exists("/usr/bin/python3")) KIROVA_PEER_MISSING() << "/usr/bin/python3 is missing";
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    std::string verdict;
  };
  // An unlisted key is reported at the object that holds it, not at the key: "model" added to the
  // third session gives "/sessions/2". A value of the wrong type or outside its enum is reported
  // at its own path.
  const Case cases[] = {
      {"the sample", [](json&) {}, "valid"},
      {"nothing at all", [](json& c) { c = json::object(); }, "valid"},
      {"options with any keys",
       [](json& c) {
         c["options"] = {{"accent", "#fa4"}, {"seconds", true}};
       },
       "valid"},
      {"another image", [](json& c) { c["images"]["logo"] = "images/logo"; }, "valid"},
      {"no sessions", [](json& c) { c["sessions"] = json::array(); }, "valid"},
      {"a whole cost", [](json& c) { c["sessions"][0]["cost_usd"] = 2; }, "valid"},
      {"no due_in", [](json& c) { c["data"]["reminders"]["items"][1].erase("due_in"); }, "valid"},
      {"an unknown top-level key", [](json& c) { c["theme"] = "dark"; }, "invalid at /"},
      {"width as text", [](json& c) { c["width"] = "1280"; }, "invalid at /width"},
      {"a fractional height", [](json& c) { c["height"] = 720.5; }, "invalid at /height"},
      {"options as a list", [](json& c) { c["options"] = json::array(); }, "invalid at /options"},
      {"an image that isn't text", [](json& c) { c["images"]["logo"] = 1; }, "invalid at /images/logo"},
      {"an unknown status", [](json& c) { c["sessions"][0]["status"] = "busy"; },
       "invalid at /sessions/0/status"},
      {"an unknown agent", [](json& c) { c["sessions"][1]["agent_id"] = "gpt"; },
       "invalid at /sessions/1/agent_id"},
      {"a session with more keys", [](json& c) { c["sessions"][2]["model"] = "x"; },
       "invalid at /sessions/2"},
      {"tokens as text", [](json& c) { c["sessions"][0]["out_tokens"] = "48k"; },
       "invalid at /sessions/0/out_tokens"},
      {"a log line that isn't text", [](json& c) { c["sessions"][0]["log"][1] = 7; },
       "invalid at /sessions/0/log/1"},
      {"an unknown data key", [](json& c) { c["data"]["stocks"] = json::object(); }, "invalid at /data"},
      {"calendar access unknown", [](json& c) { c["data"]["calendar"]["status"] = "yes"; },
       "invalid at /data/calendar/status"},
      {"an event with more keys", [](json& c) { c["data"]["calendar"]["today"][0]["url"] = ""; },
       "invalid at /data/calendar/today/0"},
      {"an all-day flag as text",
       [](json& c) { c["data"]["calendar"]["days"][2]["events"][0]["all_day"] = "yes"; },
       "invalid at /data/calendar/days/2/events/0/all_day"},
      {"a day of the month as text", [](json& c) { c["data"]["calendar"]["days"][0]["date"] = "14"; },
       "invalid at /data/calendar/days/0/date"},
      {"a reminder overdue as number", [](json& c) { c["data"]["reminders"]["items"][0]["overdue"] = 1; },
       "invalid at /data/reminders/items/0/overdue"},
      {"an unknown weather symbol", [](json& c) { c["data"]["weather"]["symbol"] = "sunny"; },
       "invalid at /data/weather/symbol"},
      {"an unknown hourly symbol", [](json& c) { c["data"]["weather"]["hourly"][3]["symbol"] = "Rain"; },
       "invalid at /data/weather/hourly/3/symbol"},
      {"an unknown scale", [](json& c) { c["data"]["weather"]["scale"] = "kelvin"; },
       "invalid at /data/weather/scale"},
      {"a daily entry with more keys", [](json& c) { c["data"]["weather"]["daily"][0]["uv"] = 3; },
       "invalid at /data/weather/daily/0"},
      {"is_day as text", [](json& c) { c["data"]["sun"]["is_day"] = "true"; }, "invalid at /data/sun/is_day"},
      {"sun with more keys", [](json& c) { c["data"]["sun"]["moon"] = ""; }, "invalid at /data/sun"},
  };
  json instances = json::array();
  for (const Case& c : cases) {
    // Each case changes a fresh copy, so no change carries over into the next one.
    json context = sample();
    c.change(context);
    instances.push_back(std::move(context));
  }
  TempFolder folder;
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the script opens it.
  std::ofstream(folder.path / "schema.json", std::ios::binary) << context_schema();
  std::ofstream(folder.path / "cases.json", std::ios::binary) << instances.dump();
  std::ofstream(folder.path / "validate.py", std::ios::binary) << VALIDATOR;
  const std::string command =
      "/usr/bin/python3 " + (folder.path / "validate.py").string() + " " +
      (folder.path / "schema.json").string() + " " + (folder.path / "cases.json").string() + " > " +
      (folder.path / "out.txt").string() + " 2> " + (folder.path / "err.txt").string();
  // All cases go through one run of the interpreter. The result is a wait status, not an exit
  // code, hence the macros that unpack it below.
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) KIROVA_PEER_MISSING() << "python3-jsonschema is not installed";
  // Errors were sent to a file of their own, so a Python traceback can be shown here and can't mix
  // with the verdicts.
  ASSERT_EQ(WEXITSTATUS(status), 0) << read_text(folder.path / "err.txt");

  std::istringstream verdicts(read_text(folder.path / "out.txt"));
  std::string line;
  for (const Case& c : cases) {
    // Verdicts are matched to cases by position alone. If the output runs short, the test stops at
    // the first case without a line.
    ASSERT_TRUE(std::getline(verdicts, line)) << c.what;
    EXPECT_EQ(line, c.verdict) << c.what;
  }
}

}  // namespace
}  // namespace kirova::engine
