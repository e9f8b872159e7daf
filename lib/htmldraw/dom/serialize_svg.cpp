// Writing an SVG subtree of the HTML document as XML. The HTML parser lowers tag names, so the
// camel-cased SVG names are restored with the parser's own table.
#include "htmldraw/dom/serialize_svg.h"

#include <gumbo.h>

#include <vector>

namespace htmldraw::dom {
namespace {

void escape_into(std::string& out, std::string_view text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        if (attribute) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default:
        out += c;
    }
  }
}

std::string svg_tag(const std::string& tag) {
  GumboStringPiece piece{tag.data(), tag.size()};
  const char* camel = gumbo_normalize_svg_tagname(&piece);
  return camel ? std::string(camel) : tag;
}

// Names other than the SVG namespace's own (xlink:href and the like) need their prefixes declared.
bool is_namespace_declaration(const std::string& name) {
  return name == "xmlns" || name.starts_with("xmlns:");
}

}  // namespace

std::string serialize_svg(const Document& document, NodeId svg, std::string_view root_color,
                          const std::function<std::string(NodeId)>& styled) {
  std::string out;
  struct Step {
    NodeId id;
    bool closing;
  };
  std::vector<Step> steps{{svg, false}};
  while (!steps.empty()) {
    Step step = steps.back();
    steps.pop_back();
    const Node& node = document.node(step.id);
    if (node.is_text()) {
      escape_into(out, node.text, false);
      continue;
    }
    std::string tag = svg_tag(node.tag);
    if (step.closing) {
      out += "</" + tag + ">";
      continue;
    }
    out += "<" + tag;
    if (step.id == svg) {
      out += R"( xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")";
      out += " color=\"";
      escape_into(out, root_color, true);
      out += "\"";
    }
    std::string style = styled ? styled(step.id) : std::string();
    for (const Attribute& a : node.attributes) {
      if (is_namespace_declaration(a.name)) continue;
      if (step.id == svg && a.name == "color") continue;  // the CSS colour already stands for it
      if (a.name == "style" && !style.empty()) continue;  // written below, with the sheets' after it
      out += " " + a.name + "=\"";
      escape_into(out, a.value, true);
      out += "\"";
    }
    if (!style.empty()) {
      out += " style=\"";
      if (const std::string* own = node.attribute("style")) escape_into(out, *own + ";", true);
      escape_into(out, style, true);
      out += "\"";
    }
    if (node.children.empty()) {
      out += "/>";
      continue;
    }
    out += ">";
    steps.push_back({step.id, true});
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) steps.push_back({*it, false});
  }
  return out;
}

}  // namespace htmldraw::dom
