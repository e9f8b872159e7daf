// The template context wrapped so that every member a template reads is recorded as a path
// ("data.weather.temp", "sessions[].title"), and the check of such paths against the context schema and
// the face's declared options.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "check/findings.h"
#include "jinja/value.h"

namespace kirova::check {

// The paths one render read, sorted, each once. Shared by every object of the render and the driver.
class ReadSet {
 public:
  void add(std::string path);
  std::set<std::string> take();

 private:
  std::mutex mutex_;
  std::set<std::string> paths_;
};

// A list or object of the context as the template engine sees it. Objects made from it share the root
// value (read-only) and the read set.
class Tracked : public jinja::Object {
 public:
  Tracked(std::shared_ptr<const nlohmann::json> root, const nlohmann::json* value, std::string path,
          std::shared_ptr<ReadSet> reads);

  // The root of a render: `context` with an empty path.
  static jinja::Value wrap(nlohmann::json context, std::shared_ptr<ReadSet> reads);

  Shape shape() const override;
  jinja::Value get_item(const jinja::Value& key) const override;
  bool contains(const jinja::Value& key) const override;
  std::vector<jinja::Value> keys() const override;
  std::size_t length() const override;
  std::string type_name() const override { return "kirova::check::Tracked"; }

 private:
  jinja::Value convert(const nlohmann::json& member, std::string child_path) const;

  std::shared_ptr<const nlohmann::json> root_;
  const nlohmann::json* value_;  // inside *root_
  std::string path_;
  std::shared_ptr<ReadSet> reads_;
};

// The outcome of walking the schema for one path.
struct SchemaPath {
  bool exists = true;
  std::string parent;               // the path walked before the failing step
  std::vector<std::string> fields;  // the member names the parent has, byte order
  bool is_list = false;             // the parent is a list
};

SchemaPath schema_paths(const nlohmann::json& schema, std::string_view path);

// `node` with every "$ref" followed from `root` ("#/a/b"); null where a reference leads nowhere.
const nlohmann::json& resolve_ref(const nlohmann::json& root, const nlohmann::json& node);

// Adds at most one finding for a path a template reads: an unknown option or a field the context
// doesn't have.
void report_unknown_reads(std::string_view path, const std::set<std::string>& option_ids,
                          const std::string& at, Findings& findings);

}  // namespace kirova::check
