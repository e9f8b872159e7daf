// What the shipped-face tests share: a Canvas for a face of the repository, drawn with the kit and the
// fonts the build copied, and that face's page in a sample situation.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "render/canvas.h"

namespace kirova::faces_test {

struct TestFace {
  std::string id;                // the face folder's name, handed to the template as `face`
  std::filesystem::path folder;  // a folder of faces/ or of the tests' data
  bool from_user = false;        // drawn with the limits of a user's own face
};

std::filesystem::path faces_dir();           // the repository's faces/ (kit/, fonts/ and the app's faces)
TestFace default_face();                     // faces/agents
TestFace example_face();                     // the kit's example face
TestFace home_face();                        // faces/home
TestFace shipped_face(std::string_view id);  // one of the three above, by id

base::Result<render::Canvas> make_canvas(const TestFace& face);

// The context of `situation` completed as the checker completes it: face, style (the first when none is
// given) and the option defaults.
base::Result<nlohmann::json> situation_json(const TestFace& face, std::string_view situation,
                                            std::string_view style = {});

// A style of the face (its first when none is given) rendered in `situation`, options at the manifest's
// defaults.
base::Result<std::string> situation_page(const render::Canvas& canvas, const TestFace& face,
                                         std::string_view situation, std::string_view style = {});

// Runs a shell command and returns what it wrote to standard output, with its exit status.
struct CommandOutput {
  int status = -1;
  std::string output;
};
CommandOutput run_command(const std::string& command);

}  // namespace kirova::faces_test
