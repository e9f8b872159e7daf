// XML reading (expat) and box comparison for the browser-measured layout cases.
#include "conformance_case.h"

#include <expat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace htmldraw::layout::testing {

namespace {

// `root` owns the whole tree, while `open` holds plain pointers to the elements still unclosed,
// innermost last. The three expat callbacks below share it through the user data pointer.
struct ParseState {
  std::unique_ptr<XmlElement> root;
  std::vector<XmlElement*> open;
};

void on_start(void* data, const char* name, const char** attributes) {
  auto* state = static_cast<ParseState*>(data);
  auto element = std::make_unique<XmlElement>();
  element->name = name;
  // Expat passes names and values in turn in one array ended by a null pointer, hence the step of
  // two.
  for (int i = 0; attributes[i]; i += 2) element->attributes[attributes[i]] = attributes[i + 1];
  // Taken before the move below empties `element`; the heap object stays put when its parent's
  // `children` grows, so the pointer on the stack remains valid.
  XmlElement* raw = element.get();
  if (state->open.empty()) {
    state->root = std::move(element);
  } else {
    state->open.back()->children.push_back(std::move(element));
  }
  state->open.push_back(raw);
}

void on_end(void* data, const char*) { static_cast<ParseState*>(data)->open.pop_back(); }

// Expat may deliver one run of text in several pieces, without a terminating null, so each piece
// is appended by its length. Text on either side of a child element ends up joined in the parent.
void on_text(void* data, const char* text, int length) {
  auto* state = static_cast<ParseState*>(data);
  if (!state->open.empty()) state->open.back()->text.append(text, static_cast<std::size_t>(length));
}

// No value means an unconstrained axis, whether the attribute is absent or "max-content".
// std::stod stops after the number, so "100px" gives 100.
std::optional<double> viewport_length(const std::string* value) {
  if (!value || *value == "max-content") return std::nullopt;
  return std::stod(*value);
}

}  // namespace

std::expected<std::unique_ptr<XmlElement>, std::string> parse_xml(const std::string& text) {
  ParseState state;
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                      XML_ParserFree);
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser.get(), on_text);
  // The final 1 marks the text as the whole document, so one cut off inside an element is an error
  // instead of a wait for more input.
  if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_ERROR) {
    return std::unexpected(fmt::format("line {}: {}", XML_GetCurrentLineNumber(parser.get()),
                                       XML_ErrorString(XML_GetErrorCode(parser.get()))));
  }
  if (!state.root) return std::unexpected(std::string("no element"));
  return std::move(state.root);
}

std::vector<const XmlElement*> elements_in_order(const XmlElement& root) {
  std::vector<const XmlElement*> order;
  std::vector<const XmlElement*> pending{&root};
  // Preorder with an explicit stack. Children are pushed last to first so that the first is popped
  // next: for a root with children a and b, a and everything under it come before b.
  while (!pending.empty()) {
    const XmlElement* e = pending.back();
    pending.pop_back();
    order.push_back(e);
    for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) pending.push_back(it->get());
  }
  return order;
}

std::expected<ConformanceCase, std::string> read_case(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("can't read " + file.string());
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto document = parse_xml(buffer.str());
  if (!document) return std::unexpected(file.filename().string() + ": " + document.error());
  ConformanceCase c;
  // The case takes over the tree before `input_root` is pointed into it, so that pointer lasts as
  // long as the case's document.
  c.document = std::move(*document);
  const XmlElement& test = *c.document;
  if (auto* name = test.attribute("name")) c.name = *name;
  if (auto* rounding = test.attribute("use-rounding")) c.use_rounding = *rounding == "true";
  for (const auto& child : test.children) {
    if (child->name == "viewport") {
      c.viewport_width = viewport_length(child->attribute("width"));
      c.viewport_height = viewport_length(child->attribute("height"));
    } else if (child->name == "input" && !child->children.empty()) {
      c.input_root = child->children.front().get();
    } else if (child->name == "expectations" && !child->children.empty()) {
      // The preorder position becomes the index in `expected`, which is how compare_boxes pairs it
      // with a measured box. An attribute left out counts as 0.
      for (const XmlElement* node : elements_in_order(*child->children.front())) {
        auto value = [&](const char* key) {
          auto* v = node->attribute(key);
          return v ? std::stod(*v) : 0.0;
        };
        c.expected.push_back({value("x"), value("y"), value("width"), value("height")});
      }
    }
  }
  if (!c.input_root) return std::unexpected(file.filename().string() + ": no input");
  return c;
}

std::optional<std::string> compare_boxes(const ConformanceCase& c, const std::vector<MeasuredBox>& measured) {
  // Checked first because the loop below indexes `expected` by the measured box's position.
  if (measured.size() != c.expected.size()) {
    return fmt::format("{} boxes laid out, {} expected", measured.size(), c.expected.size());
  }
  // Rounded the way the reference engine rounds: positions on their own, sizes as the difference of the
  // rounded absolute edges.
  std::vector<double> absolute_x(measured.size()), absolute_y(measured.size());
  // Measured positions are relative to the parent, so a parent must come before its children in
  // `measured` for its absolute position to be ready here. A negative parent index marks a root.
  for (std::size_t i = 0; i < measured.size(); ++i) {
    int p = measured[i].parent;
    absolute_x[i] = measured[i].x + (p >= 0 ? absolute_x[p] : 0);
    absolute_y[i] = measured[i].y + (p >= 0 ? absolute_y[p] : 0);
  }
  for (std::size_t i = 0; i < measured.size(); ++i) {
    const auto& m = measured[i];
    double x = m.x, y = m.y, w = m.width, h = m.height;
    if (c.use_rounding) {
      x = std::round(m.x);
      y = std::round(m.y);
      // At absolute x 10.4 a width of 20.2 becomes round(30.6) - round(10.4) = 21, though 20.2
      // alone would round to 20.
      w = std::round(absolute_x[i] + m.width) - std::round(absolute_x[i]);
      h = std::round(absolute_y[i] + m.height) - std::round(absolute_y[i]);
    }
    const auto& e = c.expected[i];
    // Each value may differ by up to 0.1, and only the first box beyond that is reported.
    if (std::abs(x - e.x) > 0.1 || std::abs(y - e.y) > 0.1 || std::abs(w - e.width) > 0.1 ||
        std::abs(h - e.height) > 0.1) {
      return fmt::format("node {}: got x={} y={} w={} h={}, expected x={} y={} w={} h={}", i, x, y, w, h, e.x,
                         e.y, e.width, e.height);
    }
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> ltr_cases(const std::filesystem::path& group_folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With the error code, a folder that can't be opened yields an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(group_folder, ec)) {
    auto name = entry.path().filename().string();
    if (name.ends_with("_ltr.xml")) files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the order of cases the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace htmldraw::layout::testing
