// Reads the browser-measured layout cases (an XML tree of <div>/<text> elements whose attributes are CSS
// properties, and the expected border boxes) and checks laid-out boxes against them.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace htmldraw::layout::testing {

struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;  // character data directly inside
  std::vector<std::unique_ptr<XmlElement>> children;

  const std::string* attribute(const std::string& key) const {
    auto it = attributes.find(key);
    return it == attributes.end() ? nullptr : &it->second;
  }
};

std::expected<std::unique_ptr<XmlElement>, std::string> parse_xml(const std::string& text);

struct ExpectedBox {
  double x = 0, y = 0, width = 0, height = 0;
};

struct ConformanceCase {
  std::string name;
  bool use_rounding = true;
  std::optional<double> viewport_width;  // nothing for max-content
  std::optional<double> viewport_height;
  std::unique_ptr<XmlElement> document;
  const XmlElement* input_root = nullptr;  // the first element inside <input>
  std::vector<ExpectedBox> expected;       // in pre-order of the input's elements
};

std::expected<ConformanceCase, std::string> read_case(const std::filesystem::path& file);

// The elements of the input tree in pre-order, the order node numbers and expectations follow.
std::vector<const XmlElement*> elements_in_order(const XmlElement& root);

// Walks the input tree in pre-order without recursion: `open(element)` on entering an element (false stops
// the walk, and the walk returns false), `close(element)` after its children.
template <class Open, class Close>
bool walk_open_close(const XmlElement& root, Open&& open, Close&& close) {
  struct Step {
    const XmlElement* element;
    bool closing;
  };
  std::vector<Step> steps{{&root, false}};
  while (!steps.empty()) {
    Step step = steps.back();
    steps.pop_back();
    if (step.closing) {
      close(*step.element);
      continue;
    }
    if (!open(*step.element)) return false;
    steps.push_back({step.element, true});
    const auto& children = step.element->children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) steps.push_back({it->get(), false});
  }
  return true;
}

// A laid-out element: its border box relative to its parent element's, unrounded.
struct MeasuredBox {
  int parent = -1;
  double x = 0, y = 0, width = 0, height = 0;
};

// Compares with the expectations, rounding as the browser does when the case asks for it; returns the first
// mismatch as a readable text, or nothing when every box is within 0.1 px.
std::optional<std::string> compare_boxes(const ConformanceCase& c, const std::vector<MeasuredBox>& measured);

// The cases of one group that faces need: left-to-right variants only.
std::vector<std::filesystem::path> ltr_cases(const std::filesystem::path& group_folder);

}  // namespace htmldraw::layout::testing
