// check_image: the renderer's probe gives a bitmap's size before its loader decodes (and allocates) it;
// the wording of every refusal is ours.
#include "render/image.h"

#include <string_view>

#include <fmt/format.h>

namespace kirova::render {

namespace {

// --- SVG ---

// True when the document's first element is <svg>, after an optional byte order mark, XML declaration,
// processing instructions, comments, a doctype and whitespace.
bool looks_like_svg(const std::vector<std::uint8_t>& bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  for (;;) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    text.remove_prefix(first);
    std::string_view close;
    if (text.starts_with("<?")) {
      close = "?>";
    } else if (text.starts_with("<!--")) {
      close = "-->";
    } else if (text.starts_with("<!")) {
      close = ">";
    } else {
      break;
    }
    const auto end = text.find(close, 2);
    if (end == std::string_view::npos) return false;
    text.remove_prefix(end + close.size());
  }
  if (!text.starts_with("<svg") || text.size() == 4) return false;
  const char after = text[4];
  return after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\r' || after == '\n';
}

}  // namespace

base::Result<CheckedImage> check_image(std::vector<std::uint8_t> bytes) {
  if (bytes.size() > MAX_IMAGE_BYTES) {
    return base::fail(
        fmt::format("{} bytes is more than the {} MB an image may be", bytes.size(), MAX_IMAGE_MB));
  }
  auto probe = htmldraw::paint::probe_image(bytes);
  if (!probe) return base::fail(fmt::format("doesn't decode: {}", probe.error()));
  if (probe->format) {
    if (probe->width > MAX_IMAGE_SIDE || probe->height > MAX_IMAGE_SIDE) {
      return base::fail(fmt::format("{}\u00d7{} px is bigger than {} px a side", probe->width, probe->height,
                                    MAX_IMAGE_SIDE));
    }
  } else if (!looks_like_svg(bytes)) {
    // The SVG loader would take any well-formed XML; a page or a text file is no picture.
    return base::fail("doesn't decode: not a PNG, JPEG, GIF, WebP or SVG picture");
  }
  auto image = htmldraw::paint::load_image(bytes);
  if (!image) return base::fail(fmt::format("doesn't decode: {}", image.error()));
  return CheckedImage{std::move(*image), std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))};
}

}  // namespace kirova::render
