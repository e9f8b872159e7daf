// Double-quoted strings with the escapes that JSON and TOML's basic strings share, as settings files and
// manifests are written.
#pragma once

#include <string>
#include <string_view>

namespace kirova::base {

// TOML forbids a raw DEL in a basic string, JSON keeps it as itself.
enum class QuoteStyle { json, toml };

// A quotation mark; backspace, tab, line feed, form feed, carriage return, quotation mark and backslash
// as their short escapes; every other control character (and DEL for TOML) as \u with four upper-case
// hexadecimal digits; everything else as it is; a closing quotation mark.
void append_quoted(std::string& out, std::string_view text, QuoteStyle style);
std::string quoted(std::string_view text, QuoteStyle style);

}  // namespace kirova::base
