// Fuzz target: a config.toml through the Codex editor's add and remove of our entry. For a text toml++
// reads, each result reads too, holds every other table as before, keeps every other line byte for byte
// in order, and a second edit changes nothing; a text toml++ doesn't read is refused as not TOML.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <vector>

#include "base/toml.h"
#include "base/utf8.h"
#include "fuzz_target.h"
#include "models/connections/codex_config.h"

namespace {

using namespace kirova::models::connections;
using CodexConfig::Problem;

const MCPEndpoint endpoint{"lumetra", 30123, "tok", "/run/mcp.sock"};

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "codex_config: %s\n", what);
  std::abort();
}

// The document without our table, and the former one when the edit took it (and "mcp_servers" when
// nothing else is in it), written out, so two documents compare as TOML values.
std::string others(toml::table document, bool former) {
  if (auto* servers = document["mcp_servers"].as_table()) {
    servers->erase("lumetra");
    if (former) servers->erase("corvel");
    if (servers->empty()) document.erase("mcp_servers");
  }
  std::ostringstream out;
  out << toml::toml_formatter(document);
  return out.str();
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Every line of the output that the edit didn't write (our entry's lines, a renamed header, blank lines)
// stands in the input, in the same order.
bool keeps_the_other_lines(std::string_view input, std::string_view output) {
  const auto entry = CodexConfig::entry_lines(endpoint);
  std::vector<std::string> kept;
  for (auto& line : lines_of(input)) {
    if (!line.empty()) kept.push_back(std::move(line));
  }
  std::size_t at = 0;
  for (const auto& line : lines_of(output)) {
    if (line.empty() || std::find(entry.begin(), entry.end(), line) != entry.end()) continue;
    if (line.starts_with("[mcp_servers.lumetra")) continue;
    while (at < kept.size() && kept[at] != line) ++at;
    if (at == kept.size()) return false;
    ++at;
  }
  return true;
}

void check(std::string_view text, bool adding) {
  const std::string input(text);
  const auto result = adding ? CodexConfig::add(input, endpoint) : CodexConfig::remove(input, "lumetra");
  const auto before = toml::parse(input);
  if (!before) {
    if (result || result.error().kind != Problem::Kind::not_toml)
      fault("a text toml++ doesn't read was edited");
    if (result.error().text.empty()) fault("a refusal without its reason");
    return;
  }
  if (!result) {
    if (result.error().kind != Problem::Kind::unusual_entry)
      fault("a text toml++ reads was refused as not TOML");
    return;
  }
  const auto after = toml::parse(*result);
  if (!after) fault("the edited text is not TOML");
  // The former table goes where it is a table of its own; its sub-tables alone stay.
  const bool former_gone = !after.table()["mcp_servers"]["corvel"];
  if (others(before.table(), former_gone) != others(after.table(), former_gone)) {
    fault("a table other than ours changed");
  }
  if (!keeps_the_other_lines(input, *result)) fault("a line other than ours changed or moved");
  const auto again = adding ? CodexConfig::add(*result, endpoint) : CodexConfig::remove(*result, "lumetra");
  if (!again || *again != *result) fault("a second edit changed the text again");
  if (adding) {
    if (CodexConfig::state(*result, endpoint) != ConnectionState::connected())
      fault("added but not connected");
    const auto& ours = after.table();
    if (ours["mcp_servers"]["lumetra"]["url"].value<std::string>() != "http://127.0.0.1:30123/mcp" ||
        ours["mcp_servers"]["lumetra"]["http_headers"]["Authorization"].value<std::string>() !=
            "Bearer tok" ||
        ours["mcp_servers"]["lumetra"]["command"]) {
      fault("the added entry doesn't read as ours");
    }
  } else if (*result != input) {
    const auto* servers = after.table()["mcp_servers"].as_table();
    if (servers && servers->contains("lumetra")) fault("removed but still there");
  }
}

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The connections model refuses other bytes before the editor sees them.
  if (!kirova::base::is_utf8(text)) return 0;
  check(text, true);
  check(text, false);
  return 0;
}
