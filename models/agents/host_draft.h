// The remote host form's four texts as typed: spreading a pasted ssh command line, ssh URL or
// user@host[:port] over them, and validating them into a host with one problem at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "models/values.h"

namespace kirova::models {

struct HostDraft {
  // Why a draft is not a host yet, in the order the rules are tried.
  enum class Problem {
    no_address,  // the address is empty
    address,     // the address is not one host word
    user,        // the user name is not one word
    port,        // the port is not a number from 1 to 65535
    taken,       // another host already has this host's key
  };

  std::string address;  // an alias, a host name or address, user@host, an ssh URL or an ssh command line
  std::string user;     // empty for the one the SSH configuration gives
  std::string port;     // empty for the one the SSH configuration gives
  std::string name;     // empty for no label

  // The form of a stored host.
  static HostDraft from(const RemoteHost& host);

  // Spreads what was typed or pasted into `address` over `address`, `user` and `port`.
  void parse_address();
  // The host the draft describes, or the first rule it breaks (never `taken`, which needs the hosts).
  std::expected<RemoteHost, Problem> validated(bool enabled) const;

  bool operator==(const HostDraft&) const = default;
};

// An optional "+" or "-", one or more ASCII digits and nothing else, within 64 bits.
std::optional<std::int64_t> whole_number(std::string_view text);

}  // namespace kirova::models
