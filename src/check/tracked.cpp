// Reads are recorded as they happen; paths are checked against the schema by walking it member by member.
#include "check/tracked.h"

#include <array>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "check/context.h"

namespace kirova::check {

using nlohmann::json;

// The lock lets several threads add to one set, and a path already there changes nothing.
void ReadSet::add(std::string path) {
  std::lock_guard lock(mutex_);
  paths_.insert(std::move(path));
}

std::set<std::string> ReadSet::take() {
  std::lock_guard lock(mutex_);
  // The exchange leaves a set that is known to be empty, so a second take returns just the paths
  // added since the first.
  return std::exchange(paths_, {});
}

// `value` must point into the tree that `root` owns: the shared root is what keeps the pointer
// valid for as long as a template holds any part of the context.
Tracked::Tracked(std::shared_ptr<const json> root, const json* value, std::string path,
                 std::shared_ptr<ReadSet> reads)
    : root_(std::move(root)), value_(value), path_(std::move(path)), reads_(std::move(reads)) {}

// The context becomes one shared tree that the wrapped children point into without copying it. The
// empty path marks the top level, so first names get no leading dot.
jinja::Value Tracked::wrap(json context, std::shared_ptr<ReadSet> reads) {
  auto root = std::make_shared<const json>(std::move(context));
  const json* value = root.get();
  return jinja::Value::from_object(std::make_shared<Tracked>(std::move(root), value, "", std::move(reads)));
}

jinja::Object::Shape Tracked::shape() const { return value_->is_array() ? Shape::sequence : Shape::map; }

// Scalars turn into plain values, which is why nothing below a text or number is recorded. Lists
// and maps are wrapped again with their own path and the same set of reads.
jinja::Value Tracked::convert(const json& member, std::string child_path) const {
  switch (member.type()) {
    case json::value_t::null:
      return jinja::Value::none();
    case json::value_t::boolean:
      return jinja::Value::from_bool(member.get<bool>());
    case json::value_t::number_integer:
      return jinja::Value::from_i64(member.get<std::int64_t>());
    // The json parser stores non-negative integers as unsigned, so ordinary counts pass through
    // here. A value above the signed maximum, such as 2^63, would turn negative in the cast and
    // becomes a double instead, at the cost of exact digits.
    case json::value_t::number_unsigned: {
      const auto u = member.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return jinja::Value::from_f64(static_cast<double>(u));
      }
      return jinja::Value::from_i64(static_cast<std::int64_t>(u));
    }
    case json::value_t::number_float:
      return jinja::Value::from_f64(member.get<double>());
    case json::value_t::string:
      return jinja::Value::from_string(member.get<std::string>());
    case json::value_t::array:
    case json::value_t::object:
      // The child gets the address of a member inside the shared tree, so it must also get its own
      // share of root_.
      return jinja::Value::from_object(
          std::make_shared<Tracked>(root_, &member, std::move(child_path), reads_));
    default:
      return jinja::Value::undefined();
  }
}

jinja::Value Tracked::get_item(const jinja::Value& key) const {
  if (value_->is_object()) {
    const std::string* name = key.as_string();
    if (!name) return jinja::Value::undefined();
    std::string child = path_.empty() ? *name : path_ + "." + *name;
    // Recorded before the lookup, so a name the context lacks is reported too. This happens even
    // when the template hides the miss behind an if.
    reads_->add(child);
    auto found = value_->find(*name);
    if (found == value_->end()) return jinja::Value::undefined(*name);
    return convert(*found, std::move(child));
  }
  if (value_->is_array()) {
    if (const std::string* name = key.as_string()) {
      // A name asked of a list, as in `sessions.count`, finds nothing but is recorded, so that the
      // check can advise looping over the list.
      reads_->add(path_.empty() ? *name : path_ + "." + *name);
      return jinja::Value::undefined(*name);
    }
    auto index = key.as_i64();
    if (!index) return jinja::Value::undefined();
    const auto size = static_cast<std::int64_t>(value_->size());
    // Negative indexes count from the end: with 5 items, -1 becomes 4, while -6 becomes -1 and is
    // rejected below.
    std::int64_t at = *index < 0 ? size + *index : *index;
    if (at < 0 || at >= size) return jinja::Value::undefined();
    // The index is dropped from the path, so items 0 and 4 share "sessions[]", the form
    // schema_paths understands. Reading an item records nothing by itself; its members do.
    return convert((*value_)[static_cast<std::size_t>(at)], path_ + "[]");
  }
  return jinja::Value::undefined();
}

// `"accent" in options` is how shared markup (the kit) asks whether this face declared an option, so it
// isn't a read of an option the face lacks. Elsewhere a membership test reads the member: a misspelt
// `"weathr" in data` is still reported.
bool Tracked::contains(const jinja::Value& key) const {
  const std::string* name = key.as_string();
  if (path_ == "options" && name && value_->is_object()) return value_->contains(*name);
  return !get_item(key).is_undefined();
}

// Listing the names isn't recorded as reading the members; a list has no names and gives none.
std::vector<jinja::Value> Tracked::keys() const {
  std::vector<jinja::Value> names;
  if (value_->is_object()) {
    names.reserve(value_->size());
    for (const auto& [name, member] : value_->items()) names.push_back(jinja::Value::from_string(name));
  }
  return names;
}

std::size_t Tracked::length() const { return value_->is_object() || value_->is_array() ? value_->size() : 0; }

// Returns a reference into `root` or `node`, or to a static null, so both arguments must outlive
// the result. A node with a $ref is replaced whole by its target, and its other members are
// ignored.
const json& resolve_ref(const json& root, const json& node) {
  static const json null_value;
  const json* at = &node;
  while (at->is_object()) {
    auto ref = at->find("$ref");
    if (ref == at->end() || !ref->is_string()) break;
    const std::string& target = ref->get_ref<const std::string&>();
    if (!target.starts_with("#/")) return null_value;
    const json* walked = &root;
    // Skips the "#/", so "#/$defs/b" is walked as "$defs" and then "b".
    std::size_t start = 2;
    while (true) {
      const std::size_t slash = target.find('/', start);
      const std::string name =
          target.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      // A name that isn't found leads to null. The remaining names stay at null, and since null
      // isn't an object it also ends the outer loop.
      const json* next = &null_value;
      if (walked->is_object()) {
        auto member = walked->find(name);
        if (member != walked->end()) next = &*member;
      }
      walked = next;
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    at = walked;
  }
  return *at;
}

namespace {

std::string type_of(const json& node) {
  if (!node.is_object()) return "";
  auto type = node.find("type");
  // A node with no type, or with a list of types, is treated as an object so that its properties
  // are still looked at.
  if (type == node.end()) return "object";
  return type->is_string() ? type->get<std::string>() : "object";
}

std::vector<std::string> property_names(const json& node) {
  std::vector<std::string> names;
  if (!node.is_object()) return names;
  auto properties = node.find("properties");
  if (properties == node.end() || !properties->is_object()) return names;
  for (const auto& [name, member] : properties->items()) names.push_back(name);
  return names;
}

std::string joined(const std::vector<std::string>& items, std::string_view between) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += between;
    out += item;
  }
  return out;
}

}  // namespace

// Follows the path one dotted name at a time. For "data.calendar.today[].colour" the walk reaches
// "data.calendar.today[]", finds no colour there, and returns that parent with its property names.
// The empty result means the path exists.
SchemaPath schema_paths(const json& schema, std::string_view path) {
  static const json null_value;
  const json* node = &schema;
  std::string walked;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = path.find('.', start);
    std::string_view segment =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // "today[]" is looked up as "today" with one list step kept for later, since the brackets
    // apply to what the name leads to.
    std::size_t lists = 0;
    while (segment.ends_with("[]")) {
      segment.remove_suffix(2);
      ++lists;
    }
    node = &resolve_ref(schema, *node);
    const std::string type = node->is_object() ? type_of(*node) : "object";
    // There is more path left, but this node can't have members. A list is flagged so that the
    // message can suggest a loop; a number or text is returned without fields.
    if (type != "object") return {false, walked, {}, type == "array"};

    const json* child = nullptr;
    const json* properties = nullptr;
    if (node->is_object()) {
      auto found = node->find("properties");
      if (found != node->end()) properties = &*found;
    }
    if (properties && properties->is_object() && properties->contains(segment)) {
      child = &(*properties)[std::string(segment)];
    } else {
      // has_additional tests for an object before it compares iterators, so the default iterator
      // is never used.
      auto additional = node->is_object() ? node->find("additionalProperties") : json::const_iterator{};
      const bool has_additional = node->is_object() && additional != node->end();
      if (has_additional && additional->is_object()) {
        // A schema given for additional members fits any name, and the walk goes on inside it.
        child = &*additional;
      } else if (has_additional && !(additional->is_boolean() && !additional->get<bool>())) {
        // Additional members are allowed without a description, so the rest of the path can't be
        // checked and is accepted.
        return {};
      } else {
        // A missing additionalProperties counts as closed here, stricter than JSON Schema itself;
        // otherwise a misspelt name would pass wherever the schema doesn't say false.
        return {false, walked, property_names(*node), false};
      }
    }
    // Extended once the name is known to exist, so `walked` can serve as the parent in a message.
    if (!walked.empty()) walked += ".";
    walked += segment;
    for (std::size_t i = 0; i < lists; ++i) {
      child = &resolve_ref(schema, *child);
      if (child->is_object() && child->contains("items")) {
        walked += "[]";
        child = &(*child)["items"];
      } else if (child->is_object() && child->value("type", json()) == "string") {
        // Indexing a text gives a character, so "clock[]" is accepted and nothing after it is
        // checked.
        return {};
      } else {
        return {false, walked, {}, false};
      }
    }
    node = child ? child : &null_value;
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

void report_unknown_reads(std::string_view path, const std::set<std::string>& option_ids,
                          const std::string& at, Findings& findings) {
  static constexpr std::array<std::string_view, 8> FREE_NAMES = {
      "dict", "loop", "self", "range", "debug", "caller", "namespace", "gallery_dark_look"};
  // Just the part before the first dot or bracket is compared: "loop.index" passes as "loop".
  // These names don't come from the context, so the schema can't vouch for them.
  const std::string_view first = path.substr(0, path.find_first_of(".["));
  for (std::string_view name : FREE_NAMES) {
    if (first == name) return;
  }
  // Options are checked against the ids this face declares and not against the schema. Bare
  // "options" has no dot and goes on to the schema check.
  if (path.size() >= 8 && path.starts_with("options.")) {
    std::string_view rest = path.substr(8);
    // "options.accent.x" is cut down to "accent": whatever follows a declared id isn't checked.
    const std::string id(rest.substr(0, rest.find_first_of(".[")));
    if (option_ids.contains(id)) return;
    const std::string declared =
        option_ids.empty()
            ? "it declares none"
            : "it has: " + joined(std::vector<std::string>(option_ids.begin(), option_ids.end()), ", ");
    findings.add(
        Level::Warning, rule::UNKNOWN_OPTION,
        fmt::format("options.{} isn't one of the face's options in face.toml ({}), so it's always empty", id,
                    declared),
        at);
    return;
  }
  const SchemaPath walked = schema_paths(context_schema(), path);
  if (walked.exists) return;
  std::string message;
  // This must come before the test for empty fields: a list has none either, and would be reported
  // as having no fields without the advice to loop.
  if (walked.is_list) {
    message = fmt::format("{} doesn't exist: {} is a list (loop over it, or use {}|length)", path,
                          walked.parent, walked.parent);
  } else if (walked.parent.empty()) {
    message = fmt::format("{} doesn't exist: the context has {}", path, joined(walked.fields, ", "));
  } else if (walked.fields.empty()) {
    message = fmt::format("{} doesn't exist: {} has no fields", path, walked.parent);
  } else {
    message = fmt::format("{} doesn't exist: {} has {}", path, walked.parent, joined(walked.fields, ", "));
  }
  findings.add(Level::Error, rule::UNKNOWN_FIELD, std::move(message), at);
}

}  // namespace kirova::check
