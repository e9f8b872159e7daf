// Loading one face from its folder: the manifest read, then every rule of styles, options and
// data in a fixed order, the first failure ending the load.
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "base/file.h"
#include "base/folder.h"
#include "base/join.h"
#include "base/utf8.h"
#include "faces/internal/text.h"
#include "faces/loaded_face.h"
#include "faces/manifest.h"

namespace kirova::faces {

namespace {

// A manifest is small; the bound keeps a huge file from being read into memory.
constexpr std::size_t manifest_limit = 32 * 1024 * 1024;

// A template path stays inside the face folder and names an HTML file.
bool is_template_path(std::string_view path) {
  if (!path.ends_with(".html")) return false;
  while (true) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

base::Result<void> check_style(const std::filesystem::path& folder, const StyleEntry& style,
                               const std::string& template_path) {
  if (!is_template_path(template_path)) {
    return base::fail(fmt::format(
        "style \"{}\": template \"{}\" should be a path like \"styles/grid.html\" inside the face folder",
        style.id, template_path));
  }
  if (!base::is_regular_file(folder / template_path)) {
    return base::fail(fmt::format("style \"{}\": template {} not found", style.id, template_path));
  }
  return {};
}

base::Result<void> check_choices(const OptionEntry& option) {
  if (option.kind != OptionKind::choice) {
    if (!option.choices.empty())
      return base::fail(fmt::format("option \"{}\": only a choice has choices", option.id));
    return {};
  }
  if (option.choices.empty())
    return base::fail(fmt::format("option \"{}\": a choice needs choices", option.id));
  std::set<std::string_view> seen;
  for (const auto& choice : option.choices) {
    KIROVA_TRY_CONTEXT(check_id("choice", choice.id), internal::option_context(option.id));
    if (!seen.insert(choice.id).second) {
      return base::fail(fmt::format("option \"{}\": choice \"{}\" is declared twice", option.id, choice.id));
    }
  }
  return {};
}

// The default in its string form, by kind and by the TOML type it was written with.
base::Result<std::string> default_value(const OptionEntry& option) {
  using Type = DefaultEntry::Type;
  const auto& entry = option.default_entry;
  if (option.kind == OptionKind::toggle) {
    if (!entry) return std::string("false");
    if (entry->type == Type::boolean) return entry->value;
    return base::fail(
        fmt::format("option \"{}\": default {} should be true or false", option.id, entry->toml));
  }
  if (!entry) {
    if (option.kind == OptionKind::colour) {
      return base::fail(fmt::format("option \"{}\": a colour needs a default", option.id));
    }
    return option.kind == OptionKind::choice ? option.choices.front().id : std::string();
  }
  if (entry->type == Type::string) return entry->value;
  return base::fail(fmt::format("option \"{}\": default {} should be a string", option.id, entry->toml));
}

base::Result<void> check_option_styles(const OptionEntry& option, const std::vector<StyleInfo>& styles) {
  std::set<std::string_view> seen;
  for (const auto& entry : option.styles) {
    if (std::ranges::find(styles, entry, &StyleInfo::id) == styles.end()) {
      return base::fail(
          fmt::format("option \"{}\": styles lists \"{}\", which isn't one of the face's styles ({})",
                      option.id, entry, internal::it_has(styles, [](const auto& s) { return s.id; })));
    }
    if (!seen.insert(entry).second) {
      return base::fail(fmt::format("option \"{}\": styles lists \"{}\" twice", option.id, entry));
    }
  }
  return {};
}

base::Result<OptionInfo> check_option(const OptionEntry& entry, const std::vector<StyleInfo>& styles) {
  KIROVA_TRY(check_choices(entry));
  std::string value = KIROVA_TRY(default_value(entry));
  OptionInfo option{entry.id, entry.label, entry.kind, entry.choices, std::move(value), entry.styles};
  KIROVA_TRY(check_option_styles(entry, styles));
  if (auto checked = option.check_value(option.default_value); !checked) {
    return base::fail(
        base::Error("default " + checked.error().to_string()).context(internal::option_context(entry.id)));
  }
  return option;
}

base::Result<void> check_data(const std::vector<std::string>& data) {
  std::set<std::string_view> seen;
  for (const auto& entry : data) {
    if (std::ranges::find(data_sources, entry) == data_sources.end()) {
      return base::fail(fmt::format("data lists \"{}\", which isn't data the app provides ({})", entry,
                                    base::join(data_sources, ", ", [](auto s) { return s; })));
    }
    if (!seen.insert(entry).second) return base::fail(fmt::format("data lists \"{}\" twice", entry));
  }
  return {};
}

// Steps 3 on of a load, once face.toml has been read.
base::Result<LoadedFace> build(const std::filesystem::path& folder, std::string id, std::string_view text) {
  KIROVA_TRY(check_id("face", id));
  Manifest manifest = KIROVA_TRY(read_manifest(text));
  LoadedFace face;
  face.folder = folder;
  face.info.id = std::move(id);
  face.info.name = std::move(manifest.name);
  face.info.description = std::move(manifest.description);
  if (manifest.styles.empty()) return base::fail("needs at least one [[styles]]");
  for (const auto& style : manifest.styles) {
    KIROVA_TRY(check_id("style", style.id));
    if (face.templates.contains(style.id)) {
      return base::fail(fmt::format("style \"{}\" is declared twice", style.id));
    }
    std::string template_path = style.template_path.value_or(style.id + ".html");
    KIROVA_TRY(check_style(folder, style, template_path));
    face.templates.emplace(style.id, std::move(template_path));
    face.info.styles.push_back({style.id, style.name});
  }
  std::set<std::string_view> option_ids;
  for (const auto& entry : manifest.options) {
    KIROVA_TRY(check_id("option", entry.id));
    if (!option_ids.insert(entry.id).second) {
      return base::fail(fmt::format("option \"{}\" is declared twice", entry.id));
    }
    face.info.options.push_back(KIROVA_TRY(check_option(entry, face.info.styles)));
  }
  KIROVA_TRY(check_data(manifest.data));
  face.info.data = std::move(manifest.data);
  return face;
}

}  // namespace

std::string folder_face_id(const std::filesystem::path& folder) {
  std::string last;
  for (const auto& part : folder.relative_path()) {
    if (!part.empty() && part != ".") last = part.native();
  }
  if (last == ".." || !base::is_utf8(last)) return "";
  return last;
}

base::Result<LoadedFace> LoadedFace::load(const std::filesystem::path& folder) {
  std::string id = folder_face_id(folder);
  const auto manifest_path = folder / "face.toml";
  const std::string context = fmt::format("face \"{}\": {}", id, manifest_path.string());
  std::string text = KIROVA_TRY_CONTEXT(base::read_file(manifest_path, manifest_limit), context);
  if (!base::is_utf8(text)) return base::fail(base::errno_error(EILSEQ).context(context));
  return base::with_context(build(folder, std::move(id), text), context);
}

}  // namespace kirova::faces
