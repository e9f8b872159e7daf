// Joins the stored texts (embedded at build time from texts/ and the example face) into the guide
// and the make_face prompt.
#include "mcp/texts.h"

#include <cstddef>

namespace kirova::mcp {

namespace internal {
extern const unsigned char guide_bytes[];
extern const std::size_t guide_bytes_size;
extern const unsigned char kit_bytes[];
extern const std::size_t kit_bytes_size;
extern const unsigned char example_manifest_bytes[];
extern const std::size_t example_manifest_bytes_size;
extern const unsigned char example_template_bytes[];
extern const std::size_t example_template_bytes_size;
}  // namespace internal

namespace {

std::string_view view(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

}  // namespace

std::string_view guide_text() { return view(internal::guide_bytes, internal::guide_bytes_size); }
std::string_view kit_reference() { return view(internal::kit_bytes, internal::kit_bytes_size); }
std::string_view example_manifest() {
  return view(internal::example_manifest_bytes, internal::example_manifest_bytes_size);
}
std::string_view example_template() {
  return view(internal::example_template_bytes, internal::example_template_bytes_size);
}

std::string authoring_guide() {
  std::string text;
  text += guide_text();
  text += "\n---\n\n";
  text += kit_reference();
  text += "\n---\n\n";
  text += "# Example: a face drawn with the kit\n\n";
  text += "face.toml:\n\n```toml\n";
  text += example_manifest();
  text += "```\n\n";
  text += "main.html:\n\n```html\n";
  text += example_template();
  text += "```\n";
  return text;
}

std::string make_face_text(std::string_view description) {
  std::string text = "Make me a face for Lumetra: ";
  text += description;
  text +=
      "\n\nUse the Lumetra tools: read the context with get_context_schema and get_sample_context, write the "
      "face, check it with check_face until there are no errors, look at the previews, and save it with "
      "save_face. Follow this guide.";
  text += "\n\n";
  text += authoring_guide();
  return text;
}

}  // namespace kirova::mcp
