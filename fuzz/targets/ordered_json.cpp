// Fuzz target: a JSON settings document through the editor of its "mcpServers" entries. For a document the
// ordered parser reads as an object, each result reads too (also by the reference parser), holds every
// other member as before in its place, stays within a small multiple of the input's size, and a second
// edit changes nothing; any other document is refused.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz_target.h"
#include "models/connections/mcp_servers_json.h"
#include "models/connections/ordered_json.h"

namespace {

using namespace kirova::models::connections;

const MCPEndpoint endpoint{"lumetra", 30123, "tok", "/run/mcp.sock"};

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "ordered_json: %s\n", what);
  std::abort();
}

// The document with "mcpServers" (the last of that key, as the editor reads it) in the first place of the
// key, without our entry and the former one.
OrderedJSON others(const OrderedJSON& document) {
  const OrderedJSON* servers = document["mcpServers"];
  const OrderedJSON kept = servers ? servers->removing("lumetra").removing("corvel") : OrderedJSON::object();
  return document.setting("mcpServers", kept);
}

void check(const std::string& input, bool adding) {
  const FileContent document = input;
  std::expected<FileContent, MCPServersJSON::Problem> result;
  if (adding) {
    auto added = MCPServersJSON::add(document, endpoint);
    result =
        added ? std::expected<FileContent, MCPServersJSON::Problem>(*added) : std::unexpected(added.error());
  } else {
    result = MCPServersJSON::remove(document, "lumetra");
  }
  if (MCPServersJSON::is_blank(input)) return;
  const auto before = OrderedJSON::parse(input);
  const OrderedJSON* servers = before ? (*before)["mcpServers"] : nullptr;
  const bool editable = before && before->kind() == OrderedJSON::Kind::object &&
                        (!servers || servers->kind() == OrderedJSON::Kind::object);
  if (!editable) {
    if (result) fault("a document that isn't an object of servers was edited");
    return;
  }
  if (!result) {
    if (result.error().kind != MCPServersJSON::Problem::Kind::too_large)
      fault("an editable document was refused");
    return;
  }
  if (!*result) fault("an edit gave no document");
  const std::string& output = **result;
  if (output.size() > MCPServersJSON::max_growth * input.size() + MCPServersJSON::growth_slack) {
    fault("the edited document grew past its bound");
  }
  if (!adding && output == input) return;  // nothing of ours was there
  const auto after = OrderedJSON::parse(output);
  if (!after) fault("the edited document doesn't read");
  // The reference parser refuses numbers past a double's range, which the ordered one keeps as texts.
  if (!nlohmann::json::parse(input, nullptr, false).is_discarded() &&
      nlohmann::json::parse(output, nullptr, false).is_discarded()) {
    fault("the reference parser can't read it");
  }
  if (!(others(*before) == others(*after))) fault("a member other than ours changed");
  const OrderedJSON* now = (*after)["mcpServers"];
  if (!now || (*now)["corvel"]) fault("the former entry is still there");
  if (adding) {
    const MCPServersJSON::Form wanted =
        MCPServersJSON::CommandForm{bridge_command, endpoint.bridge_arguments()};
    if (MCPServersJSON::state(output, "lumetra", wanted) != ConnectionState::connected()) {
      fault("added but not connected");
    }
    const auto again = MCPServersJSON::add(output, endpoint);
    if (!again || *again != output) fault("a second add changed the document again");
  } else {
    if ((*now)["lumetra"]) fault("removed but still there");
    const auto again = MCPServersJSON::remove(output, "lumetra");
    if (!again || *again != output) fault("a second remove changed the document again");
  }
}

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  check(input, true);
  check(input, false);
  return 0;
}
