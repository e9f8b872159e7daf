// Reading and editing the "mcpServers" entries of a JSON settings document through the ordered JSON value,
// so that everything else in the document keeps its place and its number texts.
#include "models/connections/mcp_servers_json.h"

#include <fmt/format.h>
#include <algorithm>

namespace kirova::models::connections::MCPServersJSON {

namespace {

constexpr const char* servers_key = "mcpServers";

struct Editable {
  OrderedJSON top;
  std::string indent;
  std::size_t original_size = 0;
};

std::expected<std::string, Problem> written(const OrderedJSON& top, const Editable& editable) {
  const std::size_t limit = max_growth * editable.original_size + growth_slack;
  auto data = top.data(editable.indent, limit);
  if (!data) {
    return std::unexpected(
        Problem{Problem::Kind::too_large,
                fmt::format("written back it would pass {} bytes, from {}", limit, editable.original_size)});
  }
  return std::move(*data);
}

std::expected<Editable, Problem> parse_for_editing(const FileContent& document) {
  if (!document || is_blank(*document)) return Editable{OrderedJSON::object(), "  "};
  auto top = OrderedJSON::parse(*document);
  if (!top) return std::unexpected(Problem{Problem::Kind::not_json, top.error().description()});
  if (top->kind() != OrderedJSON::Kind::object)
    return std::unexpected(Problem{Problem::Kind::unexpected_shape, ""});
  const OrderedJSON* servers = (*top)[servers_key];
  if (servers && servers->kind() != OrderedJSON::Kind::object) {
    return std::unexpected(Problem{Problem::Kind::unexpected_shape, ""});
  }
  return Editable{std::move(*top), OrderedJSON::indent_unit(*document), document->size()};
}

std::optional<std::string> text_at(const OrderedJSON* value, const char* key) {
  if (!value) return std::nullopt;
  const OrderedJSON* member = (*value)[key];
  return member ? member->string_value() : std::nullopt;
}

ConnectionState http_state(const OrderedJSON& entry, const std::string& url, const Form& wanted) {
  const std::string type = text_at(&entry, "type").value_or("http");
  if (type != "http" && type != "streamable-http") return ConnectionState::elsewhere(url);
  const std::string authorization = text_at(entry["headers"], "Authorization").value_or("");
  const auto* http = std::get_if<HttpForm>(&wanted);
  if (http && same_text(http->url, url) && same_text(http->authorization, authorization)) {
    return ConnectionState::connected();
  }
  return ConnectionState::elsewhere(url);
}

ConnectionState command_state(const OrderedJSON& entry, const std::string& command, const Form& wanted) {
  std::vector<std::string> arguments;
  if (const OrderedJSON* args = entry["args"]) {
    if (args->kind() != OrderedJSON::Kind::array) return ConnectionState::elsewhere(command);
    for (const auto& element : args->elements()) arguments.push_back(element.string_value().value_or(""));
  }
  const auto* form = std::get_if<CommandForm>(&wanted);
  const bool same = form && same_text(form->program, command) && form->arguments.size() == arguments.size() &&
                    std::equal(arguments.begin(), arguments.end(), form->arguments.begin(), same_text);
  return same ? ConnectionState::connected() : ConnectionState::elsewhere(command);
}

}  // namespace

bool is_blank(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

ConnectionState state(const FileContent& document, const std::string& name, const Form& wanted) {
  if (!document || is_blank(*document)) return ConnectionState::not_connected();
  const auto top = OrderedJSON::parse(*document);
  if (!top || top->kind() != OrderedJSON::Kind::object) return ConnectionState::unreadable();
  const OrderedJSON* servers = (*top)[servers_key];
  if (!servers) return ConnectionState::not_connected();
  if (servers->kind() != OrderedJSON::Kind::object) return ConnectionState::unreadable();
  if (const OrderedJSON* former = (*servers)[former_server_name]) {
    auto where = text_at(former, "url");
    if (!where) where = text_at(former, "command");
    return ConnectionState::elsewhere(where);
  }
  const OrderedJSON* entry = (*servers)[name];
  if (!entry) return ConnectionState::not_connected();
  if (const auto url = text_at(entry, "url")) return http_state(*entry, *url, wanted);
  if (const auto command = text_at(entry, "command")) return command_state(*entry, *command, wanted);
  return ConnectionState::elsewhere();
}

std::expected<std::string, Problem> add(const FileContent& document, const MCPEndpoint& endpoint) {
  auto editable = parse_for_editing(document);
  if (!editable) return std::unexpected(editable.error());
  const OrderedJSON* found = editable->top[servers_key];
  const OrderedJSON servers = found ? *found : OrderedJSON::object();
  const OrderedJSON* start = servers[endpoint.name];
  if (!start) start = servers[former_server_name];
  OrderedJSON entry = start && start->kind() == OrderedJSON::Kind::object ? *start : OrderedJSON::object();
  entry = entry.removing("type").removing("url").removing("headers");
  std::vector<OrderedJSON> arguments;
  for (auto& argument : endpoint.bridge_arguments())
    arguments.push_back(OrderedJSON::string(std::move(argument)));
  entry = entry.setting("command", OrderedJSON::string(bridge_command))
              .setting("args", OrderedJSON::array(std::move(arguments)));
  const OrderedJSON updated = servers.removing(former_server_name).setting(endpoint.name, std::move(entry));
  return written(editable->top.setting(servers_key, updated), *editable);
}

std::expected<FileContent, Problem> remove(const FileContent& document, const std::string& name) {
  auto editable = parse_for_editing(document);
  if (!editable) return std::unexpected(editable.error());
  const OrderedJSON* servers = editable->top[servers_key];
  if (!servers || (!(*servers)[name] && !(*servers)[former_server_name])) return document;
  const OrderedJSON updated = servers->removing(name).removing(former_server_name);
  auto data = written(editable->top.setting(servers_key, updated), *editable);
  if (!data) return std::unexpected(data.error());
  return FileContent(std::move(*data));
}

std::set<std::string> server_names(const FileContent& document) {
  if (!document) return {};
  const auto top = OrderedJSON::parse(*document);
  if (!top) return {};
  const OrderedJSON* servers = (*top)[servers_key];
  if (!servers || servers->kind() != OrderedJSON::Kind::object) return {};
  std::set<std::string> names;
  for (const auto& member : servers->members()) names.insert(member.key);
  return names;
}

}  // namespace kirova::models::connections::MCPServersJSON
