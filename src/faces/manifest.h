// The face manifest, face.toml, as read from its text: its keys and types, before the load holds
// the values to the face's rules. Faults are described with their place in the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "faces/info.h"

namespace kirova::faces {

struct StyleEntry {
  std::string id{};
  std::string name{};
  std::optional<std::string> template_path{};  // `template` in the file
  bool operator==(const StyleEntry&) const = default;
};

// An option's `default`, which may hold any TOML value.
struct DefaultEntry {
  enum class Type { string, boolean, other };
  Type type = Type::other;
  std::string value{};  // a string's text, or "true"/"false"
  std::string toml{};   // the value as TOML writes it: "\"x\"", 5, true, [1, 2]
  bool operator==(const DefaultEntry&) const = default;
};

struct OptionEntry {
  std::string id{};
  std::string label{};
  OptionKind kind = OptionKind::text;
  std::vector<ChoiceInfo> choices{};
  std::optional<DefaultEntry> default_entry{};
  std::vector<std::string> styles{};
  bool operator==(const OptionEntry&) const = default;
};

struct Manifest {
  std::string name{};
  std::string description{};
  std::vector<StyleEntry> styles{};
  std::vector<OptionEntry> options{};
  std::vector<std::string> data{};
  bool operator==(const Manifest&) const = default;
};

// Reads manifest text (UTF-8). A fault with a place in the text is described as:
//   TOML parse error at line L, column C
//   <the line with its number, and "^" marks under the fault>
//   <description>
//   in `dotted.key`          (when the key is known)
base::Result<Manifest> read_manifest(std::string_view text);

}  // namespace kirova::faces
