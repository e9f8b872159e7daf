// The collection of loaded faces and CSS font matching (CSS Fonts 4, 5.2 "Matching font styles").
#include "htmldraw/text/font_collection.h"

#include <algorithm>
#include <array>

#include "htmldraw/text/face_data.h"

namespace htmldraw::text {
namespace {

bool same_family(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// The families the CSS generic families draw with, as a browser maps them to its default fonts: the
// monospace ones to the monospace font, every other generic and system family to the initial one.
constexpr std::string_view kInitialFamily = "Inter";
constexpr std::string_view kMonospaceFamily = "JetBrains Mono";

struct GenericFamily {
  std::string_view name, family;
};

constexpr std::array<GenericFamily, 12> kGenericFamilies = {{
    {"sans-serif", kInitialFamily},
    {"system-ui", kInitialFamily},
    {"ui-sans-serif", kInitialFamily},
    {"ui-rounded", kInitialFamily},
    {"serif", kInitialFamily},
    {"ui-serif", kInitialFamily},
    {"cursive", kInitialFamily},
    {"fantasy", kInitialFamily},
    {"-apple-system", kInitialFamily},
    {"BlinkMacSystemFont", kInitialFamily},
    {"monospace", kMonospaceFamily},
    {"ui-monospace", kMonospaceFamily},
}};

// The family a name in a font-family list draws with: the shipped font of a generic name, else the name.
std::string_view resolve_generic(std::string_view family) { return generic_family(family).value_or(family); }

// The styles to try, best first: italic falls back to oblique, oblique to italic, then normal.
std::array<FontStyle, 3> style_preference(FontStyle wanted) {
  switch (wanted) {
    case FontStyle::italic:
      return {FontStyle::italic, FontStyle::oblique, FontStyle::normal};
    case FontStyle::oblique:
      return {FontStyle::oblique, FontStyle::italic, FontStyle::normal};
    case FontStyle::normal:
      break;
  }
  return {FontStyle::normal, FontStyle::oblique, FontStyle::italic};
}

// Orders weights by how well they answer `wanted`: lower ranks are better. The bands follow
// the font-weight steps: for 400..500, heavier up to 500 first, then lighter, then heavier
// than 500; below 400, lighter first, then heavier; above 500, heavier first, then lighter.
int weight_rank(int wanted, int weight) {
  constexpr int band = 10000;
  if (wanted >= 400 && wanted <= 500) {
    if (weight >= wanted && weight <= 500) return weight - wanted;
    if (weight < wanted) return band + (wanted - weight);
    return 2 * band + (weight - 500);
  }
  if (wanted < 400) {
    if (weight <= wanted) return wanted - weight;
    return band + (weight - wanted);
  }
  if (weight >= wanted) return weight - wanted;
  return band + (wanted - weight);
}

}  // namespace

std::optional<std::string_view> generic_family(std::string_view name) {
  for (const GenericFamily& generic : kGenericFamilies) {
    if (same_family(generic.name, name)) return generic.family;
  }
  return std::nullopt;
}

FontCollection::FontCollection() = default;
FontCollection::~FontCollection() = default;

std::expected<std::vector<std::string>, std::string> FontCollection::add(std::vector<std::uint8_t> bytes) {
  return add(FontFile::from_bytes(std::move(bytes)));
}

std::expected<std::vector<std::string>, std::string> FontCollection::add(
    std::shared_ptr<const FontFile> file) {
  // Held only while the faces are read: a face reads the file again when first used.
  auto bytes = file->read();
  if (!bytes) return std::unexpected(bytes.error());
  auto count = internal::count_faces(*bytes);
  if (!count) return std::unexpected(count.error());
  std::vector<std::unique_ptr<Face>> loaded;
  for (int index = 0; index < *count; ++index) {
    auto data = internal::read_face(file, *bytes, index);
    if (!data) {
      return std::unexpected(*count == 1 ? data.error()
                                         : "face " + std::to_string(index) + ": " + data.error());
    }
    loaded.push_back(std::make_unique<Face>(std::move(*data)));
  }
  if (loaded.empty()) return std::unexpected("the file holds no font");

  std::vector<std::string> names;
  for (auto& face : loaded) {
    if (std::ranges::find(names, face->family()) == names.end()) names.push_back(face->family());
    if (std::ranges::find(families_, face->family()) == families_.end()) families_.push_back(face->family());
    faces_.push_back(std::move(face));
  }
  return names;
}

const Face* FontCollection::match(std::string_view family, int weight, FontStyle style) const {
  std::vector<const Face*> candidates;
  for (const auto& face : faces_) {
    if (same_family(face->family(), family)) candidates.push_back(face.get());
  }
  if (candidates.empty()) return nullptr;
  for (FontStyle try_style : style_preference(style)) {
    const Face* best = nullptr;
    for (const Face* face : candidates) {
      if (face->style() != try_style) continue;
      // The first face loaded wins a tie, so a duplicate file changes nothing.
      if (!best || weight_rank(weight, face->weight()) < weight_rank(weight, best->weight())) best = face;
    }
    if (best) return best;
  }
  return nullptr;
}

std::vector<const Face*> FontCollection::match(const FontQuery& query) const {
  std::vector<const Face*> result;
  for (const auto& family : query.families) {
    const Face* face = match(resolve_generic(family), query.weight, query.style);
    if (face && std::ranges::find(result, face) == result.end()) result.push_back(face);
  }
  if (result.empty() && !faces_.empty()) {
    // A browser never drops text for want of a family: it draws with its default font, here the
    // initial family, or the first family loaded when that one isn't.
    const Face* face = match(kInitialFamily, query.weight, query.style);
    if (!face) face = match(families_.front(), query.weight, query.style);
    if (face) result.push_back(face);
  }
  return result;
}

}  // namespace htmldraw::text
