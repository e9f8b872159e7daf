// The dense grid of session cells the benchmarks draw at thousands of boxes.
#include "session_grid.h"

#include <fmt/format.h>

namespace kirova::bench {

std::string session_grid(unsigned cells) {
  static const char* const states[] = {"Needs you", "Working", "Done", "Idle"};
  static const char* const colours[] = {"#ff9f0a", "#0a84ff", "#30d158", "#6f7480"};
  std::string page = fmt::format(
      "<html><head><style>\n"
      "  body {{ margin: 0; }}\n"
      "  .grid {{ width: 1280px; height: 720px; display: flex; flex-wrap: wrap; align-content: flex-start;\n"
      "          gap: 2px; padding: 4px; box-sizing: border-box; background: #0b0d12; font-family: Inter; "
      "}}\n"
      "  .cell {{ width: 29px; height: 26px; overflow: hidden; border-radius: 3px; padding: 1px; }}\n"
      "  .name {{ display: block; font-size: 7px; line-height: 9px; color: #f2f3f5; white-space: nowrap; }}\n"
      "  .state {{ display: block; font-size: 6px; line-height: 8px; white-space: nowrap; }}\n"
      "  .dot {{ display: block; width: 4px; height: 4px; border-radius: 2px; }}\n"
      "</style></head><body><div class=\"grid\">\n");
  for (unsigned i = 0; i < cells; ++i) {
    const unsigned state = i % 4;
    page += fmt::format(
        "<div class=\"cell\" style=\"background: #{:02x}{:02x}{:02x}\"><span class=\"name\">agent {}</span>"
        "<span class=\"state\" style=\"color: {}\">{} {}m</span><i class=\"dot\" style=\"background: "
        "{}\"></i>"
        "</div>\n",
        0x16 + i % 16, 0x1a + (i / 16) % 16, 0x22 + i % 9, i, colours[state], states[state], i * 7 % 600,
        colours[state]);
  }
  page += "</div></body></html>\n";
  return page;
}

}  // namespace kirova::bench
