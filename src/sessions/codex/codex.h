// The Codex adapter: transcripts in dated folders under ".codex/sessions", and the reader of their records.
#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sessions/state.h"

namespace kirova::codex {

// The one Codex adapter.
const sessions::AgentAdapter& adapter();

// Applies one envelope record ("timestamp", "type", "payload") to the state.
void parse(sessions::SessionState& state, const nlohmann::json& record);

// Whether prompts from `source` ("user_message" or "item") are used: the first source to report wins.
bool first_prompt_source(sessions::SessionState& state, std::string_view source);

// Logs the prompt; its first line becomes the title while there is none.
void user_prompt(sessions::SessionState& state, std::string_view prompt, double time);

// The dated-folder rule: whether a walk with `cutoff` (seconds since the epoch) enters year/month/day folder
// `relative`; folders before the day before the cutoff's UTC date are skipped.
bool keep_dated_folder(const std::filesystem::path& relative, double cutoff);

}  // namespace kirova::codex
