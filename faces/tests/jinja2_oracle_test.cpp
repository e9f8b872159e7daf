// The pages of the shipped faces, as our template engine writes them, against Python's Jinja2 on the
// same templates and context in every sample situation: a face that reads differently in the reference
// points at the engine (or at the face relying on something the engine does otherwise).
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing/peers.h"
#include "check/situations.h"
#include "face_pages.h"
#include "faces/loaded_face.h"

namespace kirova::faces_test {
namespace {

namespace fs = std::filesystem;

bool python_has_jinja2() {
  return fs::exists("/usr/bin/python3") &&
         run_command("/usr/bin/python3 -c 'import jinja2' 2>&1").status == 0;
}

struct Case {
  const char* face;
  std::string_view situation;
  const char* style = "main";
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.face << " (" << c.style << ") in " << c.situation;
}

class AgainstJinja2 : public testing::TestWithParam<Case> {};

TEST_P(AgainstJinja2, PagesAreTheSame) {
  if (!python_has_jinja2()) KIROVA_PEER_MISSING() << "no /usr/bin/python3 with jinja2 (python3-jinja2)";
  const TestFace face = shipped_face(GetParam().face);
  const std::string style = GetParam().style;
  auto canvas = make_canvas(face);
  ASSERT_TRUE(canvas) << canvas.error().to_string();
  auto ours = situation_page(*canvas, face, GetParam().situation, style);
  ASSERT_TRUE(ours) << ours.error().to_string();
  auto context = situation_json(face, GetParam().situation, style);
  ASSERT_TRUE(context) << context.error().to_string();

  const fs::path work = fs::path(KIROVA_BINARY_DIR) / "faces" / "tests" / "jinja2" /
                        (face.id + "-" + style + "-" + std::string(GetParam().situation));
  fs::create_directories(work);
  std::ofstream(work / "context.json") << context->dump();
  std::ofstream(work / "ours.html") << *ours;
  const auto theirs =
      run_command("/usr/bin/python3 '" + std::string(KIROVA_SOURCE_DIR) + "/faces/tests/jinja2_page.py' '" +
                  face.folder.string() + "' '" + (faces_dir() / "kit").string() + "' " + style + ".html '" +
                  (work / "context.json").string() + "' 2>&1");
  std::ofstream(work / "jinja2.html") << theirs.output;
  ASSERT_EQ(theirs.status, 0) << theirs.output;
  EXPECT_EQ(*ours, theirs.output) << "see " << work.string();
}

std::vector<Case> every_situation() {
  std::vector<Case> cases;
  for (const char* face : {"agents", "home", "example"}) {
    for (auto situation : check::SITUATIONS) cases.push_back({face, situation});
  }
  // The other styles where their pages differ most: everything shown, and too much of it.
  for (const auto& [face, style] : {std::pair{"agents", "grid"}, {"agents", "focus"}, {"home", "morning"}}) {
    for (std::string_view situation : {"full", "busy"}) cases.push_back({face, situation, style});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(ShippedFaces, AgainstJinja2, testing::ValuesIn(every_situation()),
                         [](const auto& info) {
                           const std::string style = info.param.style;
                           return std::string(info.param.face) + (style == "main" ? "" : "_" + style) + "_" +
                                  std::string(info.param.situation);
                         });

}  // namespace
}  // namespace kirova::faces_test
