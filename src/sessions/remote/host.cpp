// The check of a remote host's settings that every SSH operation on a host runs first.
#include "sessions/remote/host.h"

#include <fmt/format.h>

#include <string_view>

#include "base/utf8.h"
#include "sessions/remote/quote.h"
#include "sessions/text.h"

namespace kirova::sessions::remote {

namespace {

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// ASCII characters an alias may hold: those of host names, user names, IPv6 literals and zone ids. Everything
// else of ASCII is refused, since an alias reaches a shell through a ProxyCommand's %h and the remote-side
// scripts; other characters are refused when they are white space, control characters or not UTF-8.
bool alias_ascii_ok(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("._-@:%+[]").find(c) != std::string_view::npos;
}

bool alias_ok(std::string_view alias) {
  if (alias.empty() || alias.front() == '-') return false;
  for (std::size_t at = 0; at < alias.size();) {
    const auto [code, length, valid] = base::decode_utf8(alias, at);
    if (!valid) return false;
    if (code < 0x80 ? !alias_ascii_ok(static_cast<char>(code)) : is_unicode_space(code) || is_control(code)) {
      return false;
    }
    at += length;
  }
  return true;
}

bool one_line(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto [code, length, valid] = base::decode_utf8(text, at);
    // A malformed sequence is not a control character; the name is shown with it replaced.
    if (valid && is_control(code)) return false;
    at += length;
  }
  return true;
}

}  // namespace

std::optional<std::string> check_host_spec(const RemoteHost& host) {
  const std::string shown = debug_quote(host.alias);
  if (!alias_ok(host.alias)) {
    return fmt::format("remote host {}: expected an SSH host alias, hostname or user@host", shown);
  }
  if (host.port && *host.port == 0) return fmt::format("remote host {}: port 0", shown);
  if (host.name && !one_line(*host.name))
    return fmt::format("remote host {}: a name on one line, please", shown);
  return std::nullopt;
}

}  // namespace kirova::sessions::remote
