// A face as an AI app sends it (text files by path) checked and put on disk, the files of a face
// being replaced that can't travel as text kept, and two folders swapped in one step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace kirova::mcp {

inline constexpr std::size_t max_face_files = 256;
inline constexpr std::size_t max_folders_deep = 8;
inline constexpr std::size_t max_files_bytes = 0x2000000;  // 32 MB

// Temporary folders of the two writing tools inside the user's faces folder.
inline constexpr std::string_view checking_prefix = ".lumetra-checking-";
inline constexpr std::string_view saving_prefix = ".lumetra-saving-";

// Relative path to text, in ascending byte order of the paths. The texts are views of the tool's
// arguments, which hold the files already: a face's files are never held twice.
using FaceFiles = std::map<std::string, std::string_view>;

struct KeptFiles {
  std::vector<std::string> kept{};
  std::vector<std::string> dropped{};
  std::optional<std::string> unreadable{};
  bool operator==(const KeptFiles&) const = default;
};

base::Result<FaceFiles> check_files(const nlohmann::json& files);

// The `previews` argument: situation names, "full" and "empty" when absent.
base::Result<std::vector<std::string_view>> previews_arg(const nlohmann::json& arguments);

// The situation of that name, as the catalogue lists it; an error naming the known ones otherwise.
base::Result<std::string_view> situation_by_name(std::string_view name);

// null is false, a boolean itself, anything else the error `message`.
base::Result<bool> bool_arg(const nlohmann::json& value, std::string_view message);

// Creates `folder` (not its parents) and writes every file into it.
base::Result<void> write_files(const std::filesystem::path& folder, const FaceFiles& files);

// Links (else copies) into `new_face` the old face's files that `files` doesn't replace and that
// can't travel as text; names the old text files that go.
base::Result<KeptFiles> keep_assets(const std::filesystem::path& old_face,
                                    const std::filesystem::path& new_face, const FaceFiles& files);

// Zero to three lines, each starting with a line feed.
std::string replaced_report(const KeptFiles& report);

// Exchanges two existing folders in one step (renameat2 with RENAME_EXCHANGE).
base::Result<void> swap_folders(const std::filesystem::path& a, const std::filesystem::path& b);

// A new folder named `prefix` and six random letters or digits inside `parent`.
base::Result<std::filesystem::path> make_temporary_folder(const std::filesystem::path& parent,
                                                          std::string_view prefix);

}  // namespace kirova::mcp
