// The fixed texts that teach an AI app to write a face: the server instructions, the authoring
// guide (guide, kit reference and an example face) and the make_face prompt.
#pragma once

#include <string>
#include <string_view>

namespace kirova::mcp {

inline constexpr std::string_view server_instructions =
    "Write faces for Lumetra, which shows a dashboard on a TV. Before writing one, read get_authoring_guide "
    "(the "
    "rules for a TV, the kit of macros, an example face) and get_context_schema (every field a template can "
    "read). Then write face.toml and main.html, run check_face until it reports no errors, look at its "
    "previews, "
    "and save_face. To change a face the user already has: list_faces, get_face, then check and save with "
    "replace: true.";

// The stored parts, each ending in a line feed.
std::string_view guide_text();
std::string_view kit_reference();
std::string_view example_manifest();
std::string_view example_template();

// The guide, the kit reference and the example face joined into one text.
std::string authoring_guide();

// The make_face prompt's message for a description already trimmed and not empty.
std::string make_face_text(std::string_view description);

}  // namespace kirova::mcp
